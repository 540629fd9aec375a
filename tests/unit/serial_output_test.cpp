// The caller output primitives on an open port: a remote run sends the
// caller the very bytes the local screen renders, each piece after the local
// screen shows it; a local run sends nothing.
#include <gtest/gtest.h>

#include <string>

#include "control/output.h"
#include "platform/host/uart16550.h"
#include "platform/program.h"
#include "run/startup.h"
#include "screen_support.h"
#include "serial_support.h"

namespace {

class SerialOutput : public SerialTest {
  protected:
    void SetUp() override {
        SerialTest::SetUp();
        ResetLocalScreen();
        HostTest::AttachLine(1);
        ComOpen(1);
    }
};

// Each time bytes reach the line, the screen is noted; the noted screen
// must already show the text they carry.
TEST_F(SerialOutput, TheCallerGetsTheBytesAfterTheLocalScreen) {
    Door.BaudRate = 2400;
    std::string received;
    std::string rowWhenFirstByteArrived;
    HostTest::SetPollHook([&] {
        std::string bytes = HostTest::CallerReceived(1);
        if (!bytes.empty() && received.empty()) rowWhenFirstByteArrived = HostTest::RowText(1);
        received += bytes;
    });
    DoorWrite("Hello");
    DoorSetColor(14, 1);
    DoorWriteLn("!");
    DoorGotoXY(5, 10);
    HostTest::SetPollHook(nullptr);
    received += HostTest::CallerReceived(1);
    EXPECT_EQ("Hello", rowWhenFirstByteArrived.substr(0, 5));
    EXPECT_EQ(
        "Hello\x1b[0;1;33;44m!\x1b[0;37;40m\r\n\x1b[0;1;33;44m"
        "\x1b[10;5H",
        received);
    EXPECT_EQ(0x1E, HostTest::Attr(6, 1));
}

TEST_F(SerialOutput, ALocalRunSendsNothing) {
    Door.BaudRate = 0;
    DoorClearScreen();
    DoorWrite("local");
    DoorWriteLn("line");
    DoorSetColor(12, 0);
    Host::TheBoard().Service();
    EXPECT_EQ("", HostTest::CallerReceived(1));
    EXPECT_EQ("localline", HostTest::RowText(1).substr(0, 9));
}

// The sysop's F9 ends the door from inside any send the caller holds, at
// once and through the door's shutdown, whose own output then waits for no
// hold; an F9 behind other local keys counts too. Other keys leave the
// send waiting and stay for the key wait.
TEST_F(SerialOutput, F9EndsTheDoorFromInsideAHeldSend) {
    struct Keys {
        const char* name;
        const char* before;  // ordinary keys typed before it
        bool f9;
    };
    const Keys keys[] = {
        {"F9", "", true}, {"keys, then F9", "ab", true}, {"keys alone", "ab", false}};
    for (const Hold& hold : kHolds) {
        for (const Keys& k : keys) {
            SCOPED_TRACE(std::string(hold.name) + ", " + k.name);
            HostTest::Reset();
            OpenRemoteCom1(HostTest::AttachLine);
            hold.apply();
            SetExitProcedure(DoorShutdown);
            const uint32_t start = TicksNow();
            uint32_t pressedAt;
            SysopTypesAfter100Ticks(start, pressedAt, k.before, k.f9);
            int code = HostTest::RunToExit([] { DoorWrite("held"); });
            const uint32_t ended = TicksSince(start);
            HostTest::SetPollHook(nullptr);
            if (k.f9) {
                EXPECT_EQ(0, code);
                EXPECT_LE(ended - pressedAt, 3u) << "the shutdown waited for a hold";
                EXPECT_EQ(0, HostTest::UartState(1).ier) << "the port was not closed";
                EXPECT_EQ(0u, HostTest::PendingKeys());
            } else {
                EXPECT_EQ(-1, code);
                EXPECT_GE(ended, 2160u);
                EXPECT_EQ(2u, HostTest::PendingKeys()) << "a key was taken";
            }
        }
    }
}

}  // namespace
