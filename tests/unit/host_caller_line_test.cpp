// The Linux program's caller line at start-up and at its end: a port without
// a line reads as an empty bus and stops a remote door with a message; a
// handed-over socket becomes COM1's line; a termination signal ends the door
// from inside a send that the caller holds.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "control/output.h"
#include "platform/host/host.h"
#include "platform/host/line_backends.h"
#include "platform/host/uart16550.h"
#include "platform/program.h"
#include "run/startup.h"
#include "serial_support.h"

namespace {

using CallerLine = SerialTest;

TEST_F(CallerLine, APortWithoutALineReadsAsAnEmptyBus) {
    for (uint16_t reg = 0; reg < 8; ++reg) {
        EXPECT_EQ(0xFF, PortIn(0x2F8 + reg)) << reg;
    }
    PortOut(0x2F8 + 7, 0x55);  // the scratch register keeps nothing
    EXPECT_EQ(0xFF, PortIn(0x2F8 + 7));
    HostTest::AttachLine(2);
    PortOut(0x2F8 + 7, 0x55);
    EXPECT_EQ(0x55, PortIn(0x2F8 + 7));
    EXPECT_EQ(0x60, PortIn(0x2F8 + 5));  // LSR: transmitter empty, no data
}

// A remote door on a port without a line stops before anything is sent,
// with exit code 1 and the setting to make; a local one, or a port with a
// line, goes on.
TEST_F(CallerLine, ARemotePortWithoutALineStopsTheDoor) {
    struct Case {
        int16_t port;
        int line;  // the port that has a line, 0 for none
        int code;  // -1: CheckCallerLine returns
        const char* setting;
    };
    const Case cases[] = {
        {1, 0, 1, "KESTOR_COM1"}, {2, 1, 1, "KESTOR_COM2"}, {4, 0, 1, "KESTOR_COM4"},
        {2, 2, -1, nullptr},      {0, 0, -1, nullptr},      {5, 0, -1, nullptr},
    };
    for (const Case& c : cases) {
        HostTest::Reset();
        if (c.line != 0) HostTest::AttachLine(c.line);
        EXPECT_EQ(c.code, HostTest::RunToExit([&] { CheckCallerLine(c.port); })) << c.port;
        const std::string& message = Host::StartFaultMessage();
        if (c.setting == nullptr) {
            EXPECT_EQ("", message);
        } else {
            EXPECT_NE(std::string::npos, message.find(c.setting)) << message;
        }
    }
}

TEST_F(CallerLine, HandedOverSocketBecomesComOnesLine) {
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    EXPECT_EQ(1, HandedOverPort(true, pair[0]));
    ASSERT_NE(nullptr, Host::TheBoard().Line(1));
    EXPECT_EQ(1, HandedOverPort(false, 3));  // a serial caller is on COM1
    HostTest::Reset();
    EXPECT_EQ(1, HostTest::RunToExit([] { HandedOverPort(true, kNoHandle); }));
    EXPECT_NE(std::string::npos, Host::StartFaultMessage().find("no socket handle"));
    HostTest::Reset();
    int closed = dup(pair[0]);
    close(closed);
    EXPECT_EQ(1, HostTest::RunToExit([closed] { HandedOverPort(true, closed); }));
    EXPECT_NE(std::string::npos, Host::StartFaultMessage().find("no such open descriptor"));
    EXPECT_NE(std::string::npos, Host::StartFaultMessage().find("set KESTOR_COM1"));
    close(pair[0]);
    close(pair[1]);
}

// A board that shares no socket writes a handle that is none; the line
// KESTOR_COM1 gave then stays the caller's, whatever the handle says.
TEST_F(CallerLine, WithoutAnOpenHandleComOnesOwnLineServes) {
    int pair[2];
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    int closed = dup(pair[0]);
    close(closed);
    for (int32_t handle : {kNoHandle, closed}) {
        SCOPED_TRACE(handle);
        HostTest::Reset();
        std::string error;
        ASSERT_TRUE(Host::ConfigureLine(1, "fd:" + std::to_string(pair[1]) + " raw", error));
        Host::SerialLine* own = Host::TheBoard().Line(1);
        EXPECT_EQ(1, HandedOverPort(true, handle));
        EXPECT_EQ(own, Host::TheBoard().Line(1));
    }
    HostTest::Reset();
    close(pair[0]);
    close(pair[1]);
}

// KESTOR_COM1=handle names no line of its own: a drop file that hands over
// no socket stops the door with a message that says so.
TEST_F(CallerLine, TheHandleSettingWantsADropFileSocket) {
    std::string error;
    EXPECT_FALSE(Host::ConfigureLine(2, "handle", error));
    EXPECT_NE(std::string::npos, error.find("only COM1"));
    ASSERT_TRUE(Host::ConfigureLine(1, "handle raw", error));
    EXPECT_EQ(1, HostTest::RunToExit([] { HandedOverPort(true, kNoHandle); }));
    EXPECT_NE(std::string::npos, Host::StartFaultMessage().find("no socket handle"));
    EXPECT_EQ(1, HostTest::RunToExit([] { CheckCallerLine(1); }));
    EXPECT_NE(std::string::npos, Host::StartFaultMessage().find("KESTOR_COM1=handle"));
}

// Every way a caller can hold the door's output: the signal ends the send,
// and the shutdown runs to its end without waiting for the hold, the port
// closed, well before the cut-off of a shutdown after a signal; the end of
// the process still knows it ends on a signal, so the lines' last drain is
// short.
TEST_F(CallerLine, ATerminationSignalEndsAHeldSend) {
    struct sigaction saved;
    sigaction(SIGTERM, nullptr, &saved);
    Host::InstallSignalHandlers();
    struct Case {
        const char* hold;
        void (*apply)();
    };
    const Case cases[] = {
        {"CTS off", [] { HostTest::SetCts(1, false); }},
        {"XOFF",
         [] {
             HostTest::CallerSends(1, "\x13");
             Settle();
         }},
        {"the line takes nothing", [] { HostTest::HoldTransmit(1, true); }},
    };
    for (const Case& c : cases) {
        HostTest::Reset();
        OpenRemoteCom1(HostTest::AttachLine);
        c.apply();
        SetExitProcedure(DoorShutdown);
        // The signal comes while the first byte waits.
        int polls = 0;
        uint32_t signalled = 0;
        HostTest::SetPollHook([&] {
            HostTest::Advance(1);
            if (++polls == 200) {
                signalled = Host::MillisecondsSinceMidnight();
                raise(SIGTERM);
            }
        });
        // Longer than the transmitter's FIFO, which a held line fills.
        int code = HostTest::RunToExit([] { DoorWrite("held back by the caller's line"); });
        uint32_t spent = Host::MillisecondsSinceMidnight() - signalled;
        EXPECT_EQ(0, code) << c.hold;
        EXPECT_LT(spent, Host::kSignalShutdownMs / 2) << c.hold << ": the shutdown was held";
        EXPECT_EQ(0, HostTest::UartState(1).ier) << c.hold << ": the port was not closed";
        EXPECT_TRUE(Host::EndingOnSignal())
            << c.hold << ": the lines' last drain takes its full time";
    }
    sigaction(SIGTERM, &saved, nullptr);
}

}  // namespace
