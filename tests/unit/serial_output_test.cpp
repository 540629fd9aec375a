// The caller output primitives on an open port: a remote run sends the
// caller the very bytes the local screen renders, each piece after the local
// screen shows it; a local run sends nothing.
#include <gtest/gtest.h>

#include <string>

#include "door/output.h"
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
    Host::ServiceMachine();
    EXPECT_EQ("", HostTest::CallerReceived(1));
    EXPECT_EQ("localline", HostTest::RowText(1).substr(0, 9));
}

}  // namespace
