// The host's line backends behind the driver: an inherited socket (fd:), a
// TCP call out (connect:), a terminal (tty:, on a pseudo-terminal), their
// carrier following the connection, and the settings that are refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "control/key_input.h"
#include "fixture.h"
#include "platform/host/board.h"
#include "platform/host/descriptor_line.h"
#include "platform/host/line_backends.h"
#include "platform/host/uart16550.h"
#include "platform/textwin.h"
#include "serial_support.h"

namespace {

// Polls as the board does after its idle waits, enough for a descriptor
// line to be served many times over.
void ServeLines() {
    for (int i = 0; i < 1000; ++i) {
        Host::TheBoard().Loop().IdleWait();
        Host::TheBoard().Service();
    }
}

// The door's key wait, as often as it takes: the board's idle wait, the
// polls after it, and what the ring holds then.
std::string DoorReads(int waits) {
    std::string bytes;
    for (int i = 0; i < waits; ++i) {
        Host::TheBoard().Loop().IdleWait();
        for (int poll = 0; poll < 4; ++poll) Host::TheBoard().Service();
        bytes += ReadRing();
    }
    return bytes;
}

// The main loop iterates without a wait, as the door's sends and the
// sysop's shell make it do.
void LookWithoutWaiting() {
    const int iterations = Host::TheBoard().Loop().Iterations();
    while (Host::TheBoard().Loop().Iterations() == iterations) {
        Host::TheBoard().Loop().IterateIfClockMoved();
        Host::TheBoard().Service();
    }
    for (int poll = 0; poll < 4; ++poll) Host::TheBoard().Service();
}

// What the connection still holds for the door, left where it is.
std::string StillInTheConnection(int fd) {
    char buffer[8192];
    ssize_t n = recv(fd, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : "";
}

// How many bytes the connection holds for the door.
size_t InTheConnection(int fd) {
    int count = 0;
    ioctl(fd, FIONREAD, &count);
    return static_cast<size_t>(count);
}

std::string ReadAvailable(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) bytes.append(buffer, n);
    return bytes;
}

class SerialLines : public SerialTest {
  protected:
    void SetUp() override {
        SerialTest::SetUp();
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair_));
    }
    void TearDown() override {
        SerialTest::TearDown();
        close(pair_[0]);
        if (pair_[1] >= 0) close(pair_[1]);
    }
    // The door's end is pair_[0] behind COM port 1; the test is the caller
    // on pair_[1].
    void AttachDoorEnd(const std::string& options = "") {
        std::string error;
        ASSERT_TRUE(Host::ConfigureLine(1, "fd:" + std::to_string(pair_[0]) + options, error))
            << error;
    }
    // A new connection on a fresh machine, for the next case of a table.
    void ReattachDoorEnd(const std::string& options) {
        HostTest::Reset();
        close(pair_[0]);
        close(pair_[1]);
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair_));
        AttachDoorEnd(options);
    }
    void CallerSends(const std::string& bytes) {
        ASSERT_EQ(static_cast<ssize_t>(bytes.size()),
                  send(pair_[1], bytes.data(), bytes.size(), 0));
    }
    void CallerHangsUp() {
        close(pair_[1]);
        pair_[1] = -1;
    }
    int pair_[2] = {-1, -1};
};

TEST_F(SerialLines, AnInheritedSocketCarriesBothWays) {
    AttachDoorEnd();
    ComOpen(1);
    ComSetParams(19200, 8, 0, 1);
    EXPECT_TRUE(ComCarrier());
    CallerSends("key");
    ServeLines();
    EXPECT_EQ("key", ReadRing());
    ComSendString("to the caller");
    ServeLines();
    EXPECT_EQ("to the caller", ReadAvailable(pair_[1]));
}

// No program that the sysop starts from the shell inherits the caller.
TEST_F(SerialLines, TheCallersDescriptorIsClosedForChildPrograms) {
    ASSERT_EQ(0, fcntl(pair_[0], F_GETFD) & FD_CLOEXEC);
    AttachDoorEnd();
    EXPECT_EQ(FD_CLOEXEC, fcntl(pair_[0], F_GETFD) & FD_CLOEXEC);
}

// A hang-up drops DCD once the bytes sent before it are in; what the door
// sends afterwards goes nowhere without holding it up.
TEST_F(SerialLines, TheCarrierFollowsTheConnection) {
    AttachDoorEnd();
    ComOpen(1);
    CallerSends("bye");
    CallerHangsUp();
    ServeLines();
    EXPECT_EQ("bye", ReadRing());
    EXPECT_FALSE(ComCarrier());
    const uint32_t start = TicksNow();
    HostTest::SetPollHook([] { HostTest::Advance(1); });
    ComSendString(std::string(200, 'x').c_str());
    EXPECT_LT(TicksSince(start), 2160u) << "no byte waited for its time-out";
}

// A paste far longer than the ring arrives whole and in order as the door
// reads it: the line hands over a key a wait, so the ring never fills.
TEST_F(SerialLines, APasteArrivesWholeAsTheDoorReadsIt) {
    AttachDoorEnd();
    ComOpen(1);
    std::string paste;
    for (int i = 0; paste.size() < 4320; ++i) {
        paste += "line " + std::to_string(i) + " of a paste into the chat\r";
    }
    paste.resize(4320);
    CallerSends(paste);
    EXPECT_EQ(paste, DoorReads(20000));
}

// The door takes one key a wait and nothing while it does not wait (it
// sends, or the sysop's shell runs): what it has not read stays in the
// connection, for the BBS after the door. The LF or NUL that telnet sends
// after a CR goes with it. A key the door took leaves the connection at the
// line's next look.
TEST_F(SerialLines, WhatTheDoorHasNotReadStaysInTheConnection) {
    using namespace std::string_literals;
    struct Case {
        const char* options;
        std::string sent;
        std::string left;
    };
    const Case cases[] = {
        {"", "\rnext menu choice\r", "next menu choice\r"},
        {"", "\r\nnext", "next"},
        {"", "\r\0next"s, "next"},
        {" raw", "\r\nnext", "\nnext"},
    };
    for (const Case& c : cases) {
        ReattachDoorEnd(c.options);
        ComOpen(1);
        CallerSends(c.sent);
        for (int i = 0; i < 3; ++i) LookWithoutWaiting();
        EXPECT_EQ("", ReadRing()) << c.sent;
        EXPECT_EQ(c.sent, StillInTheConnection(pair_[0])) << c.sent;
        EXPECT_EQ("\r", DoorReads(1)) << c.sent;
        LookWithoutWaiting();
        EXPECT_EQ(c.left, StillInTheConnection(pair_[0])) << c.sent;
        for (int i = 0; i < 3; ++i) LookWithoutWaiting();
        EXPECT_EQ(c.left, StillInTheConnection(pair_[0])) << c.sent;
    }
}

// A loop that polls the keyboard and the ring without pause, as the chat
// does, waits for input too: the keys come one by one as it reads them, and
// the next look finds the rest in the connection.
TEST_F(SerialLines, AKeyComesToALoopThatPollsTheKeyboardAndTheRing) {
    Door.ComPort = 1;
    Door.BaudRate = 19200;
    AttachDoorEnd();
    ComOpen(1);
    CallerSends("chat");
    std::string got;
    for (int i = 0; i < 10000 && got.size() < 4; ++i) {
        if (KeyPressed() || !ComCharReady()) continue;
        got += static_cast<char>(ComReadChar());
        if (got.size() == 1) {
            LookWithoutWaiting();
            EXPECT_EQ("hat", StillInTheConnection(pair_[0]));
        }
    }
    EXPECT_EQ("chat", got);
}

// A key below the FIFO's trigger level makes the board's next idle wait a
// short one, so that a door that halts gets it through the time-out at
// once and not at its next clock change; with the key read, the board may
// sleep again.
TEST_F(SerialLines, AKeyBelowTheTriggerLevelCutsTheIdleWaitShort) {
    Door.ComPort = 1;
    Door.BaudRate = 19200;
    AttachDoorEnd();
    ComOpen(1);
    EXPECT_EQ(-1, Host::TheBoard().ReceiverDeadlineNs());
    CallerSends("k");
    Host::TheBoard().Loop().IdleWait();
    for (int i = 0; i < 1000 && HostTest::UartState(1).rxCount == 0; ++i)
        Host::TheBoard().Service();
    ASSERT_EQ(1, HostTest::UartState(1).rxCount);
    EXPECT_EQ(0, Host::TheBoard().ReceiverDeadlineNs());
    for (int i = 0; i < 4 && !ComCharReady(); ++i) Host::TheBoard().Service();
    EXPECT_EQ("k", ReadRing());
    EXPECT_EQ(-1, Host::TheBoard().ReceiverDeadlineNs());
}

// Telnet commands and the caller's XON and XOFF before the next key are
// taken at once, without a wait, so that negotiation is answered and flow
// control holds the door's output; the key behind them waits.
TEST_F(SerialLines, TelnetAndFlowControlComeBeforeTheKey) {
    AttachDoorEnd();
    ComOpen(1);
    CallerSends("\xff\xfd\x01\x13\xff\xfb\x1f\x11k");  // DO ECHO, XOFF, WILL NAWS, XON
    LookWithoutWaiting();
    EXPECT_EQ("\xff\xfb\x01\xff\xfd\x1f", ReadAvailable(pair_[1]));
    EXPECT_EQ("k", StillInTheConnection(pair_[0]));
    EXPECT_EQ("", ReadRing()) << "XON and XOFF are flow control";
    EXPECT_EQ("k", DoorReads(1));
}

TEST_F(SerialLines, AnIrqOptionRewiresThePort) {
    AttachDoorEnd(" irq:5");
    EXPECT_EQ(5, HostTest::UartState(1).irq);
    ComOpen(1, 5);
    CallerSends("5");
    ServeLines();
    EXPECT_EQ("5", ReadRing());
}

TEST_F(SerialLines, ConnectCallsOut) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr*>(&address), size));
    ASSERT_EQ(0, listen(listener, 1));
    ASSERT_EQ(0, getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size));
    std::string error;
    ASSERT_TRUE(Host::ConfigureLine(
        2, "connect:127.0.0.1:" + std::to_string(ntohs(address.sin_port)), error))
        << error;
    int caller = accept(listener, nullptr, nullptr);
    ASSERT_GE(caller, 0);
    ComOpen(2);
    ComSendString("out");
    ServeLines();
    EXPECT_EQ("out", ReadAvailable(caller));
    close(caller);
    ServeLines();
    EXPECT_FALSE(ComCarrier());
    close(listener);
}

// The UART's speed and stop bits reach the terminal; a pseudo-terminal has
// no modem lines and shows them all on.
// What the door sent last must not wait on the line while the board sleeps:
// the idle wait sends it first.
TEST_F(SerialLines, TheLineSendsWhatWaitsBeforeTheBoardSleeps) {
    AttachDoorEnd();
    ComOpen(1);
    ComSendString("before the wait");
    std::string got = ReadAvailable(pair_[1]);
    Host::TheBoard().Loop().IdleWait();
    got += ReadAvailable(pair_[1]);
    EXPECT_EQ("before the wait", got);
}

TEST_F(SerialLines, ATerminalTakesTheUartsSettings) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, grantpt(master));
    ASSERT_EQ(0, unlockpt(master));
    const std::string slave = ptsname(master);
    std::string error;
    ASSERT_TRUE(Host::ConfigureLine(1, "tty:" + slave, error)) << error;
    ComOpen(1);
    ComSetParams(19200, 7, 1, 2);
    int probe = open(slave.c_str(), O_RDWR | O_NOCTTY);
    termios settings;
    ASSERT_EQ(0, tcgetattr(probe, &settings));
    EXPECT_EQ(B19200, cfgetospeed(&settings));
    EXPECT_EQ(CSTOPB, settings.c_cflag & CSTOPB);  // a pty keeps CS8 and no parity
    ComSetParams(2400, 8, 0, 1);
    ASSERT_EQ(0, tcgetattr(probe, &settings));
    EXPECT_EQ(B2400, cfgetospeed(&settings));
    EXPECT_EQ(0u, settings.c_cflag & CSTOPB);
    EXPECT_TRUE(ComCarrier());
    ASSERT_EQ(2, write(master, "\r\n", 2));
    ServeLines();
    EXPECT_EQ("\r\n", ReadRing()) << "raw: no line discipline in between";
    ComSendString("tty");
    ServeLines();
    char buffer[16] = {};
    EXPECT_EQ(3, read(master, buffer, sizeof buffer));
    EXPECT_EQ("tty", std::string(buffer, 3));
    close(probe);
    close(master);
}

// A board's terminal (the caller's pseudo-terminal as the door's standard
// input and output) whose other side closes has hung up: the carrier drops,
// although a pseudo-terminal shows every modem line on.
TEST_F(SerialLines, AHungUpTerminalDropsTheCarrier) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, grantpt(master));
    ASSERT_EQ(0, unlockpt(master));
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    std::string error;
    ASSERT_TRUE(Host::ConfigureLine(1, "fd:" + std::to_string(slave), error)) << error;
    ComOpen(1);
    ServeLines();
    EXPECT_TRUE(ComCarrier());
    close(master);
    ServeLines();
    EXPECT_FALSE(ComCarrier());
    HostTest::Reset();
    close(slave);
}

TEST_F(SerialLines, WrongSettingsAreRefused) {
    const std::string open = "fd:" + std::to_string(pair_[0]);
    const std::string cases[] = {
        "",
        "bogus",
        "fd:",
        "fd:x",
        "fd:999999",
        open + " irq:16",
        open + " irq:",
        open + " speed:9",
        "connect:nocolon",
        "connect:127.0.0.1:",
        "tty:/nonexistent/tty",
        "listen:",
    };
    for (const std::string& setting : cases) {
        std::string error;
        EXPECT_FALSE(Host::ConfigureLine(1, setting, error)) << setting;
        EXPECT_FALSE(error.empty()) << setting;
    }
    EXPECT_EQ(nullptr, Host::TheBoard().Line(1));
}

// An inherited socket speaks telnet: the caller's negotiation is answered
// on the line and never reaches the door, and the door's 0xFF goes out
// doubled; with the option raw every byte passes as it is. A socket that
// DOOR32.SYS hands over takes the options of KESTOR_COM1=handle.
TEST_F(SerialLines, ASocketSpeaksTelnetUnlessRaw) {
    struct Case {
        const char* options;
        bool handedOver;  // KESTOR_COM1=handle and the drop file's handle
        const char* ring;
        const char* answers;
        const char* sent;
    };
    const Case cases[] = {
        {"", false, "k\r", "\xff\xfb\x01", "a\xff\xff"},
        {" raw", false, "\xff\xfd\x01k\r\n", "", "a\xff"},
        {"", true, "k\r", "\xff\xfb\x01", "a\xff\xff"},
        {" raw", true, "\xff\xfd\x01k\r\n", "", "a\xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.handedOver ? "handle" : "fd:") + c.options);
        if (c.handedOver) {
            ReattachDoorEnd(c.options);
            HostTest::Reset();
            std::string error;
            ASSERT_TRUE(Host::ConfigureLine(1, std::string("handle") + c.options, error)) << error;
            ASSERT_EQ(nullptr, Host::TheBoard().Line(1));
            ASSERT_EQ(1, HandedOverPort(true, pair_[0]));
        } else {
            ReattachDoorEnd(c.options);
        }
        ComOpen(1);
        CallerSends("\xff\xfd\x01k\r\n");  // DO ECHO, then k and Enter
        ServeLines();
        EXPECT_EQ(c.ring, ReadRing());
        EXPECT_EQ(c.answers, ReadAvailable(pair_[1]));
        ComSendString("a\xff");
        ServeLines();
        EXPECT_EQ(c.sent, ReadAvailable(pair_[1]));
    }
}

// A caller who streams bytes that are no key (telnet's NOP or AYT, XON, a
// subnegotiation that never ends) has a bounded piece of them taken at
// each serve, so that the door passes its checkpoints in between; the board's
// sleep then ends in time for the next serve, and the key behind the stream
// comes once the stream is taken.
TEST_F(SerialLines, AStreamThatIsNoKeyIsTakenABoundedPieceALook) {
    using Host::DescriptorLine;
    struct Case {
        const char* name;
        std::string head;
        std::string unit;
        std::string tail;
    };
    const Case cases[] = {
        {"IAC NOP", "", "\xff\xf1", ""},
        {"IAC AYT", "", "\xff\xf6", ""},
        {"XON", "", "\x11", ""},
        {"an endless subnegotiation", "\xff\xfa\x18", "x", "\xff\xf0"},
    };
    // What one look may see at its end beyond its share.
    constexpr size_t kLastLook = 512;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReattachDoorEnd("");
        ComOpen(1);
        std::string stream = c.head;
        while (stream.size() < 8 * DescriptorLine::kInputPerServe) stream += c.unit;
        stream += c.tail + "k";
        CallerSends(stream);
        LookWithoutWaiting();
        size_t left = InTheConnection(pair_[0]);
        EXPECT_GE(left, stream.size() - DescriptorLine::kInputPerServe - kLastLook);
        EXPECT_LT(left, stream.size());
        Host::TheBoard().Loop().IdleWait();
        EXPECT_LE(HostTest::LastIdleSleepNs(), DescriptorLine::kFloodPauseNs);
        EXPECT_EQ("k", DoorReads(100));
        EXPECT_EQ(0u, InTheConnection(pair_[0]));
    }
}

// Telnet commands and flow control count as no key for the inactivity
// watchdog: a caller who streams nothing else is dropped after the third
// minute mark as a quiet one is.
TEST_F(SerialLines, ACallerWhoOnlyNegotiatesIsDroppedAfterThreeMinutes) {
    Door.ComPort = 1;
    Door.BaudRate = 19200;
    Door.StartHour = 10;
    Door.MinutesLeft = 60;
    TextWindow(1, 1, kScreenColumns, 23);
    AttachDoorEnd();
    ComOpen(1);
    std::string burst;
    while (burst.size() < 16384) burst += "\xff\xf1\x11\xff\xfa\x1f\0\x50\0\x19\xff\xf0";
    int seconds = 0;
    HostTest::SetIdleHook([&] {
        ++seconds;
        HostTest::Advance(1000);
        send(pair_[1], burst.data(), burst.size(), MSG_DONTWAIT);
    });
    EXPECT_EQ(0, HostTest::RunToExit([] { DoorGetKey(); }));
    HostTest::SetIdleHook(nullptr);
    EXPECT_TRUE(ScreenShows("Keyboard input time has expired!"));
    EXPECT_GE(seconds, 183);
}

// A caller who types but never reads: once the door's output fills the
// line's bound, the board's sleep waits for room on the connection, not for
// the caller's input (which is there all the time), and no key is handed
// over, so that none is lost in a ring the door does not read while it
// sends. Once the caller reads, the keys come.
TEST_F(SerialLines, AFullOutputWaitsForRoomAndHoldsTheKeysBack) {
    int small = 4096;
    setsockopt(pair_[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    AttachDoorEnd();
    ComOpen(1);
    Host::SerialLine* line = Host::TheBoard().Line(1);
    while (line->Transmit('x')) {
    }
    CallerSends("typed");
    Host::SerialLine::Watch watch = line->BeforeSleep();
    EXPECT_EQ(pair_[0], watch.fd);
    EXPECT_EQ(POLLOUT, watch.events);
    EXPECT_EQ("", DoorReads(50));
    EXPECT_EQ("typed", StillInTheConnection(pair_[0]));
    while (!ReadAvailable(pair_[1]).empty()) ServeLines();
    EXPECT_EQ("typed", DoorReads(50));
}

}  // namespace
