// The telnet layer of the host's socket lines.
#include "platform/host/telnet.h"

namespace Host {

namespace {

using namespace TelnetByte;
using namespace TelnetOption;

constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kNul = '\0';

// What the door performs when asked, and what it lets the caller perform.
bool DoorPerforms(uint8_t option) {
    return option == kBinary || option == kEcho || option == kSuppressGoAhead;
}
bool CallerMayPerform(uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead || option == kWindowSize;
}

// The offers of a door that takes its caller itself, in the order sent.
struct Offer {
    uint8_t verb;
    uint8_t option;
};
constexpr Offer kOffers[] = {
    {kWill, kEcho}, {kWill, kSuppressGoAhead}, {kDo, kSuppressGoAhead}, {kWill, kBinary},
    {kDo, kBinary}, {kDo, kWindowSize},
};

void Put(uint8_t verb, uint8_t option, std::string& out) {
    out += static_cast<char>(kIac);
    out += static_cast<char>(verb);
    out += static_cast<char>(option);
}

}  // namespace

Telnet::Telnet(bool offer) : offer_(offer) {}

std::string Telnet::Opening() {
    std::string out;
    if (!offer_) return out;
    for (const Offer& offer : kOffers) Ask(offer.verb, offer.option, out);
    return out;
}

void Telnet::Ask(uint8_t verb, uint8_t option, std::string& out) {
    Side& side = verb == kWill ? door_[option] : caller_[option];
    side.asked = true;
    Put(verb, option, out);
}

// An answer to the door's own request changes the option without a reply;
// anything else is agreed to or refused once, and a repeat of the state an
// option already has is not answered, so that no two ends loop.
void Telnet::Command(uint8_t verb, uint8_t option, std::string& replies) {
    bool aboutDoor = verb == kDo || verb == kDont;
    bool enable = verb == kWill || verb == kDo;
    Side& side = aboutDoor ? door_[option] : caller_[option];
    if (side.asked) {
        side.asked = false;
        side.on = enable;
        return;
    }
    if (side.on == enable) return;
    if (!enable) {
        side.on = false;
        Put(aboutDoor ? kWont : kDont, option, replies);
        return;
    }
    bool agree = aboutDoor ? DoorPerforms(option) : CallerMayPerform(option);
    side.on = agree;
    if (aboutDoor) {
        Put(agree ? kWill : kWont, option, replies);
    } else {
        Put(agree ? kDo : kDont, option, replies);
    }
}

void Telnet::Receive(const char* bytes, size_t count, std::string& data, std::string& replies) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = static_cast<uint8_t>(bytes[i]);
        switch (state_) {
            case State::kAfterCr:
                state_ = State::kData;
                if (byte == kLf || byte == kNul) break;
                [[fallthrough]];
            case State::kData:
                if (byte == kIac) {
                    state_ = State::kCommand;
                } else {
                    data += static_cast<char>(byte);
                    if (byte == kCr) state_ = State::kAfterCr;
                }
                break;
            case State::kCommand:
                state_ = State::kData;
                if (byte == kIac) {
                    data += static_cast<char>(byte);
                } else if (byte >= kWill && byte <= kDont) {
                    verb_ = byte;
                    state_ = State::kOption;
                } else if (byte == kSb) {
                    state_ = State::kSub;
                } else if (byte == kAreYouThere) {
                    replies += kHereAnswer;
                }
                break;  // any other command (NOP, GA ...) is dropped
            case State::kOption:
                state_ = State::kData;
                Command(verb_, byte, replies);
                break;
            case State::kSub:
                if (byte == kIac) state_ = State::kSubIac;
                break;
            case State::kSubIac:
                state_ = byte == kSe ? State::kData : State::kSub;
                break;
        }
    }
}

// A copy takes the bytes one by one until a unit is complete: a byte for the
// door, or the parse back at data after a command or a dropped byte.
Telnet::Unit Telnet::Next(const char* bytes, size_t count) const {
    Telnet trial = *this;
    std::string data, replies;
    for (size_t i = 0; i < count; ++i) {
        trial.Receive(bytes + i, 1, data, replies);
        if (!data.empty()) return {i + 1, static_cast<uint8_t>(data[0])};
        if (trial.state_ == State::kData || trial.state_ == State::kAfterCr) return {i + 1, -1};
    }
    return {0, -1};
}

void Telnet::Send(uint8_t byte, std::string& out) {
    if (byte == kIac) out += static_cast<char>(kIac);
    out += static_cast<char>(byte);
}

}  // namespace Host
