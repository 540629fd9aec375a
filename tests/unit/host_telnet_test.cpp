// The telnet layer of the socket lines: streams from the caller, split into
// reads anywhere, against what the door receives and what the caller is
// answered; the door's 0xFF doubled; and the offers of a listening door.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/board.h"
#include "platform/host/line_backends.h"
#include "platform/host/telnet.h"
#include "serial_support.h"

namespace {

using namespace Host::TelnetByte;
using namespace Host::TelnetOption;

// A command as bytes.
std::string Cmd(uint8_t verb, uint8_t option) {
    return {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}
// A subnegotiation with its body (0xFF in the body doubled by the caller).
std::string Sub(uint8_t option, const std::string& body) {
    return std::string{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(option)} +
           body + std::string{static_cast<char>(kIac), static_cast<char>(kSe)};
}
const std::string kIacIac = "\xff\xff";
// The window size 80 x 24 as a client sends it.
const std::string kNaws80x24 = Sub(kWindowSize, std::string("\x00\x50\x00\x18", 4));

struct StreamCase {
    const char* name;
    std::vector<std::string> reads;
    std::string data;     // what the door receives
    std::string replies;  // what the caller is answered
};

struct Received {
    std::string data;
    std::string replies;
};

Received Feed(Host::Telnet& telnet, const std::vector<std::string>& reads) {
    Received got;
    for (const std::string& read : reads) {
        telnet.Receive(read.data(), read.size(), got.data, got.replies);
    }
    return got;
}

// Each stream as its reads, then once more one byte a read: the result must
// not depend on where the reads split it.
void CheckStreams(bool offer, const std::vector<StreamCase>& cases) {
    for (const StreamCase& c : cases) {
        Host::Telnet whole(offer);
        whole.Opening();
        Received got = Feed(whole, c.reads);
        EXPECT_EQ(c.data, got.data) << c.name;
        EXPECT_EQ(c.replies, got.replies) << c.name;

        std::vector<std::string> bytes;
        for (const std::string& read : c.reads) {
            for (char byte : read) bytes.emplace_back(1, byte);
        }
        Host::Telnet split(offer);
        split.Opening();
        got = Feed(split, bytes);
        EXPECT_EQ(c.data, got.data) << c.name << ", one byte a read";
        EXPECT_EQ(c.replies, got.replies) << c.name << ", one byte a read";
    }
}

// An inherited connection: the BBS negotiated; the door only answers.
TEST(Telnet, AnsweringLineStreams) {
    CheckStreams(
        false,
        {
            {"plain keys pass", {"abc"}, "abc", ""},
            {"negotiation before a key",
             {Cmd(kWill, kWindowSize) + Cmd(kWill, kTerminalType) + "x"},
             "x",
             Cmd(kDo, kWindowSize) + Cmd(kDont, kTerminalType)},
            {"negotiation between keys", {"a" + Cmd(kDo, kEcho) + "b"}, "ab", Cmd(kWill, kEcho)},
            {"an option the door does not perform",
             {Cmd(kDo, kTerminalType) + "k"},
             "k",
             Cmd(kWont, kTerminalType)},
            {"a repeat of an agreed option is not answered",
             {Cmd(kDo, kEcho), Cmd(kDo, kEcho) + "k"},
             "k",
             Cmd(kWill, kEcho)},
            {"a switch-off of an agreed option is confirmed once",
             {Cmd(kDo, kEcho), Cmd(kDont, kEcho), Cmd(kDont, kEcho)},
             "",
             Cmd(kWill, kEcho) + Cmd(kWont, kEcho)},
            {"a switch-off of an option that is off is not answered",
             {Cmd(kWont, kBinary) + Cmd(kDont, kBinary)},
             "",
             ""},
            {"window size split across reads, on a resize",
             {"a" + kNaws80x24.substr(0, 4), kNaws80x24.substr(4, 3), kNaws80x24.substr(7) + "b"},
             "ab",
             ""},
            {"0xFF inside a subnegotiation does not end it",
             {Sub(kWindowSize, std::string("\x00\xff\xff\x00\x18", 5)) + "k"},
             "k",
             ""},
            {"IAC IAC is one 0xFF",
             {"a" + kIacIac + "b"},
             "a\xff"
             "b",
             ""},
            {"a lone IAC at the end of a read",
             {"a\xff",
              "\xff"
              "b\xff",
              Cmd(kDo, kEcho).substr(1) + "c"},
             "a\xff"
             "bc",
             Cmd(kWill, kEcho)},
            {"CR NUL is CR", {std::string("a\r\0b", 4)}, "a\rb", ""},
            {"CR LF is CR", {"a\r\nb"}, "a\rb", ""},
            {"CR LF split across reads", {"a\r", "\nb"}, "a\rb", ""},
            {"a CR alone stays", {"a\rb\r\r\n"}, "a\rb\r\r", ""},
            {"a LF alone stays", {"a\nb"}, "a\nb", ""},
            {"CR then a command",
             {"\r" + Cmd(kWill, kSuppressGoAhead) + "\n"},
             "\r\n",
             Cmd(kDo, kSuppressGoAhead)},
            {"other commands are dropped",
             {"a\xff\xf1"
              "b\xff\xf9"
              "c"},
             "abc",
             ""},
            {"are you there is answered in text",
             {"a\xff\xf6"
              "b"},
             "ab",
             "\r\n[Yes]\r\n"},
        });
}

// A caller the door took itself: the answers to its offers change the
// options without replies; everything else is answered as above.
TEST(Telnet, OfferingLineStreams) {
    CheckStreams(true, {
                           {"the client agrees to every offer",
                            {Cmd(kDo, kEcho) + Cmd(kDo, kSuppressGoAhead) +
                             Cmd(kWill, kSuppressGoAhead) + Cmd(kDo, kBinary) +
                             Cmd(kWill, kBinary) + Cmd(kWill, kWindowSize) + kNaws80x24 + "\r\n"},
                            "\r",
                            ""},
                           {"the client refuses one offer",
                            {Cmd(kDont, kEcho) + Cmd(kWont, kWindowSize) + "y"},
                            "y",
                            ""},
                           {"a later switch-off is confirmed",
                            {Cmd(kDo, kBinary), Cmd(kDont, kBinary)},
                            "",
                            Cmd(kWont, kBinary)},
                           {"the client asks for what it refused before",
                            {Cmd(kDont, kEcho), Cmd(kDo, kEcho)},
                            "",
                            Cmd(kWill, kEcho)},
                       });
}

TEST(Telnet, OpeningOffersWhatABbsWould) {
    Host::Telnet offering(true);
    EXPECT_EQ(Cmd(kWill, kEcho) + Cmd(kWill, kSuppressGoAhead) + Cmd(kDo, kSuppressGoAhead) +
                  Cmd(kWill, kBinary) + Cmd(kDo, kBinary) + Cmd(kDo, kWindowSize),
              offering.Opening());
    Host::Telnet answering(false);
    EXPECT_EQ("", answering.Opening());
}

// Byte by byte and as a block alike, the block appended to what the line
// holds already.
TEST(Telnet, TheDoorsFfGoesOutDoubled) {
    struct Case {
        std::string bytes;
        std::string sent;
    };
    const Case cases[] = {
        {"a\xff\xfe\r", "a\xff\xff\xfe\r"},
        {"", ""},
        {"\xff", "\xff\xff"},
        {"\xff\xff", "\xff\xff\xff\xff"},
        {"plain text", "plain text"},
        {"ends\xff", "ends\xff\xff"},
        {"\xff"
         "begins",
         "\xff\xff"
         "begins"},
    };
    for (const Case& c : cases) {
        std::string byByte = "held", asBlock = "held";
        for (char byte : c.bytes) Host::Telnet::Send(static_cast<uint8_t>(byte), byByte);
        Host::Telnet::Send(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(),
                           asBlock);
        EXPECT_EQ("held" + c.sent, byByte);
        EXPECT_EQ("held" + c.sent, asBlock);
    }
}

// The units a line takes its input by: each command, subnegotiation or
// byte for the door whole, as the parse after the bytes before finds it,
// up to the first byte that the question marks as the last wanted; a unit
// cut off at the end is none yet.
TEST(Telnet, InputSplitsIntoUnitsUpToTheFirstByteAsked) {
    struct Case {
        const char* name;
        std::string before;  // taken already
        std::string bytes;
        std::vector<std::pair<size_t, int>> units;  // length, byte for the door
    };
    const Case cases[] = {
        {"commands, then a key",
         "",
         "\xff\xf1\xff\xf6" + Cmd(kDo, kEcho) + "ab",
         {{2, -1}, {2, -1}, {3, -1}, {1, 'a'}}},
        {"XON and XOFF are no key",
         "",
         "\x11\xff\xf1\x13k!",
         {{1, 0x11}, {2, -1}, {1, 0x13}, {1, 'k'}}},
        {"a subnegotiation, then IAC IAC",
         "",
         kNaws80x24 + kIacIac,
         {{kNaws80x24.size(), -1}, {2, 0xFF}}},
        {"the LF after a CR", "\r", "\nk", {{1, -1}, {1, 'k'}}},
        {"amid a subnegotiation", "\xff\xfa\x18", "xx\xff\xf0k", {{4, -1}, {1, 'k'}}},
        {"a command cut off", "", "\xff\xf1\xff\xfb", {{2, -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Host::Telnet telnet(false);
        std::string data, replies;
        telnet.Receive(c.before.data(), c.before.size(), data, replies);
        Host::Telnet::Unit units[16];
        size_t count = telnet.Units(c.bytes.data(), c.bytes.size(), units, 16,
                                    [](int byte) { return byte != 0x11 && byte != 0x13; });
        std::vector<std::pair<size_t, int>> got;
        for (size_t i = 0; i < count; ++i) got.emplace_back(units[i].length, units[i].data);
        EXPECT_EQ(c.units, got);
        Host::Telnet::Unit next = telnet.Next(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(c.units[0], std::make_pair(next.length, next.data));
    }
}

// A caller who never reads and negotiates without end, while the door goes
// on sending: the answers count against the bound of the door's output, so
// what the line holds for him never passes 64 KB, and past the bound his
// negotiation goes unanswered.
class TelnetLine : public SerialTest {};

TEST_F(TelnetLine, AnswersToACallerWhoNeverReadsStayWithinTheBound) {
    constexpr size_t kBound = 64 * 1024;
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    int small = 4096;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    std::string error;
    ASSERT_TRUE(Host::ConfigureLine(1, "fd:" + std::to_string(pair[0]), error)) << error;
    ComOpen(1);
    std::string flood;
    while (flood.size() < 3 * 4096) flood += Cmd(kDo, kEcho) + Cmd(kDont, kEcho);
    HostTest::SetPollHook([] { HostTest::Advance(5); });
    size_t most = 0;
    size_t sent = 0;
    for (int round = 0; round < 400; ++round) {
        ssize_t n = send(pair[1], flood.data(), flood.size(), MSG_DONTWAIT);
        if (n > 0) sent += static_cast<size_t>(n);
        for (int i = 0; i < 20; ++i) {
            Host::TheBoard().Loop().IdleWait();
            Host::TheBoard().Service();
            most = std::max(most, Host::TheBoard().Line(1)->PendingOutput());
        }
        if (round % 100 == 0) ComSendString("the door's own output goes on");
        most = std::max(most, Host::TheBoard().Line(1)->PendingOutput());
    }
    HostTest::SetPollHook(nullptr);
    EXPECT_GT(sent, 4 * kBound) << "the flood did not get through";
    EXPECT_LE(most, kBound);
    EXPECT_GT(most, kBound - 4096) << "the bound was never reached";
    close(pair[0]);
    close(pair[1]);
}

}  // namespace
