// libFuzzer target for the telnet layer of the socket lines: the caller's
// bytes in, the door's bytes and the replies out, and the door's own bytes
// with 0xFF doubled.
//
// An input is a flags byte (whether the door opens the negotiation), the
// cuts (support.h) at which the caller's bytes arrive in separate reads,
// the caller's bytes up to the first "\n\n\n\n" marker, and the door's bytes
// after it. What must hold:
// - the door's bytes and the replies are the same however the caller's bytes
//   were split into reads;
// - every reply is one option command (IAC, WILL/WONT/DO/DONT, option), at
//   most one for each command the caller sent (fed a byte at a time, no byte
//   brings two), and agrees only to what the door performs and lets the
//   caller perform;
// - a command repeated gets no second answer once the option is in the state
//   it asks for, so that no two ends answer each other for ever (the flags
//   choose the command, the byte after them its option);
// - the door's bytes, sent, reach a receiving telnet unchanged but for CR LF
//   and CR NUL, which are CR, and start no command there.
#include <stdint.h>

#include <string>
#include <vector>

#include "fuzz/support.h"
#include "platform/host/telnet.h"

namespace {

using namespace Host::TelnetByte;
using namespace Host::TelnetOption;

constexpr char kDoorBytesMarker[] = "\n\n\n\n";
constexpr uint8_t kOffer = 0x01;
constexpr size_t kCommandBytes = 3;  // IAC, verb, option
// Two bytes that end whatever command or subnegotiation a caller's bytes
// left open.
constexpr char kEndAnyCommand[] = {'\xff', '\xf0', '\xff', '\xf0'};

struct Received {
    std::string data;
    std::string replies;
};

Received Receive(bool offer, const std::vector<std::string>& reads) {
    Host::Telnet telnet(offer);
    telnet.Opening();
    Received received;
    for (const std::string& bytes : reads) {
        telnet.Receive(bytes.data(), bytes.size(), received.data, received.replies);
    }
    return received;
}

// The caller's bytes a byte at a time, the finest split of all: a reply is
// sent at the last byte of the command it answers, so no byte may bring more
// than one.
Received ReceiveBytewise(bool offer, const std::string& caller) {
    Host::Telnet telnet(offer);
    telnet.Opening();
    Received received;
    for (char ch : caller) {
        const size_t before = received.replies.size();
        telnet.Receive(&ch, 1, received.data, received.replies);
        const std::string reply = received.replies.substr(before);
        if (reply.size() > kCommandBytes && reply != Host::kHereAnswer)
            Fuzz::Fail("two replies to a command");
    }
    return received;
}

bool DoorMayPerform(uint8_t option) {
    return option == kBinary || option == kEcho || option == kSuppressGoAhead;
}
bool CallerMayPerform(uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead || option == kWindowSize;
}

// Every reply is an option command or the text answer to "are you there?".
void CheckReplies(const std::string& replies) {
    const std::string answer = Host::kHereAnswer;
    for (size_t i = 0; i < replies.size(); i += kCommandBytes) {
        if (replies.compare(i, answer.size(), answer) == 0) {
            i += answer.size() - kCommandBytes;
            continue;
        }
        if (replies.size() - i < kCommandBytes) Fuzz::Fail("replies are not whole commands");
        const uint8_t iac = static_cast<uint8_t>(replies[i]);
        const uint8_t verb = static_cast<uint8_t>(replies[i + 1]);
        const uint8_t option = static_cast<uint8_t>(replies[i + 2]);
        if (iac != kIac || verb < kWill || verb > kDont) Fuzz::Fail("a reply is no option command");
        if (verb == kWill && !DoorMayPerform(option)) Fuzz::Fail("agreed to perform an option");
        if (verb == kDo && !CallerMayPerform(option))
            Fuzz::Fail("let the caller perform an option");
    }
}

// After the caller's bytes, the command verb for option twice: the second
// time it must go unanswered unless the first was refused.
void CheckRepeat(bool offer, const std::vector<std::string>& reads, uint8_t verb, uint8_t option) {
    Host::Telnet telnet(offer);
    telnet.Opening();
    std::string data;
    std::string replies;
    for (const std::string& bytes : reads)
        telnet.Receive(bytes.data(), bytes.size(), data, replies);
    telnet.Receive(kEndAnyCommand, sizeof kEndAnyCommand, data, replies);
    const char command[] = {static_cast<char>(kIac), static_cast<char>(verb),
                            static_cast<char>(option)};
    std::string first;
    telnet.Receive(command, sizeof command, data, first);
    const uint8_t refusal = verb == kWill ? kDont : kWont;
    const bool refused = (verb == kWill || verb == kDo) && first.size() == kCommandBytes &&
                         static_cast<uint8_t>(first[1]) == refusal;
    std::string second;
    telnet.Receive(command, sizeof command, data, second);
    if (!refused && !second.empty()) Fuzz::Fail("a repeated command was answered again");
}

// The door's bytes as the receiving end should read them.
std::string AsReceived(const std::string& bytes) {
    std::string expected;
    for (size_t i = 0; i < bytes.size(); ++i) {
        expected += bytes[i];
        if (bytes[i] == '\r' && i + 1 < bytes.size() &&
            (bytes[i + 1] == '\n' || bytes[i + 1] == '\0')) {
            ++i;
        }
    }
    return expected;
}

void CheckSent(const std::string& bytes) {
    std::string sent;
    size_t doubled = 0;
    for (char ch : bytes) {
        Host::Telnet::Send(static_cast<uint8_t>(ch), sent);
        doubled += static_cast<uint8_t>(ch) == kIac;
    }
    if (sent.size() != bytes.size() + doubled) Fuzz::Fail("0xFF not doubled once");
    const Received received = Receive(false, {sent});
    if (!received.replies.empty()) Fuzz::Fail("the door's bytes started a command");
    if (received.data != AsReceived(bytes)) Fuzz::Fail("the door's bytes changed on the way");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    const uint8_t flags = input.Byte();
    const bool offer = flags & kOffer;
    const uint8_t verb = static_cast<uint8_t>(kWill + (flags >> 1) % 4);
    const uint8_t option = input.Byte();
    const std::vector<uint8_t> cuts = Fuzz::ReadCuts(input);
    const std::string rest = input.Rest();
    const size_t marker = rest.find(kDoorBytesMarker);
    const std::string caller = rest.substr(0, marker);
    const std::string door =
        marker == std::string::npos ? "" : rest.substr(marker + sizeof kDoorBytesMarker - 1);

    const Received whole = Receive(offer, {caller});
    const Received split = Receive(offer, Fuzz::Pieces(caller, cuts));
    if (split.data != whole.data) Fuzz::Fail("the door's bytes depend on the reads");
    if (split.replies != whole.replies) Fuzz::Fail("the replies depend on the reads");
    const Received bytewise = ReceiveBytewise(offer, caller);
    if (bytewise.data != whole.data || bytewise.replies != whole.replies) {
        Fuzz::Fail("a byte at a time differs");
    }
    CheckReplies(whole.replies);
    CheckRepeat(offer, {caller}, verb, option);
    CheckSent(door);
    return 0;
}
