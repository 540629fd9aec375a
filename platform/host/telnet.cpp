// The telnet layer of the host's socket lines.
#include "platform/host/telnet.h"

#include <string.h>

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

int Telnet::Advance(State& state, uint8_t byte) {
    switch (state) {
        case State::kAfterCr:
            state = State::kData;
            if (byte == kLf || byte == kNul) return -1;
            [[fallthrough]];
        case State::kData:
            if (byte == kIac) {
                state = State::kCommand;
                return -1;
            }
            if (byte == kCr) state = State::kAfterCr;
            return byte;
        case State::kCommand:
            state = State::kData;
            if (byte == kIac) return byte;
            if (byte >= kWill && byte <= kDont) state = State::kOption;
            if (byte == kSb) state = State::kSub;
            return -1;  // any other command (NOP, GA ...) is dropped
        case State::kOption:
            state = State::kData;
            return -1;
        case State::kSub:
            if (byte == kIac) state = State::kSubIac;
            return -1;
        case State::kSubIac:
            state = byte == kSe ? State::kData : State::kSub;
            return -1;
    }
    return -1;
}

void Telnet::Receive(const char* bytes, size_t count, std::string& data, std::string& replies) {
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = static_cast<uint8_t>(bytes[i]);
        State was = state_;
        int out = Advance(state_, byte);
        if (out >= 0) data += static_cast<char>(out);
        if (was == State::kCommand && state_ == State::kOption) verb_ = byte;
        if (was == State::kCommand && byte == kAreYouThere) replies += kHereAnswer;
        if (was == State::kOption) Command(verb_, byte, replies);
    }
}

Telnet::Unit Telnet::Next(const char* bytes, size_t count) const {
    Unit unit{0, -1};
    Units(bytes, count, &unit, 1, [](int) { return true; });
    return unit;
}

// The parse goes on from where the bytes before left off, on a copy of its
// state alone; a unit is complete at a byte for the door, or when the parse
// is back at data after a command or a dropped byte.
size_t Telnet::Units(const char* bytes, size_t count, Unit* units, size_t max,
                     bool (*last)(int data)) const {
    State state = state_;
    size_t found = 0;
    size_t start = 0;
    for (size_t i = 0; i < count && found < max; ++i) {
        int out = Advance(state, static_cast<uint8_t>(bytes[i]));
        if (out < 0 && state != State::kData && state != State::kAfterCr) continue;
        units[found++] = {i + 1 - start, out};
        start = i + 1;
        if (out >= 0 && last(out)) break;
    }
    return found;
}

void Telnet::Send(uint8_t byte, std::string& out) {
    if (byte == kIac) out += static_cast<char>(kIac);
    out += static_cast<char>(byte);
}

// The runs between IACs appended whole, each IAC doubled.
void Telnet::Send(const uint8_t* bytes, size_t count, std::string& out) {
    const uint8_t* end = bytes + count;
    while (bytes < end) {
        const void* found = memchr(bytes, kIac, static_cast<size_t>(end - bytes));
        const uint8_t* stop = found != nullptr ? static_cast<const uint8_t*>(found) + 1 : end;
        out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(stop - bytes));
        if (found != nullptr) out += static_cast<char>(kIac);
        bytes = stop;
    }
}

}  // namespace Host
