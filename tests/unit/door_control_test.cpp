// Door control with a caller on the emulated serial line: the carrier
// watchdog, the order of local and caller keys, and start-up's order as the
// port sees it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "control/key_input.h"
#include "door/fatal.h"
#include "door/state.h"
#include "fixture.h"
#include "platform/host/board.h"
#include "platform/host/clock.h"
#include "platform/host/testing/testing.h"
#include "platform/program.h"
#include "platform/textwin.h"
#include "platform/uart_regs.h"
#include "run/startup.h"
#include "serial/port.h"

namespace {

// Base address of the first serial port; the tests add the register offsets from Uart to it.
constexpr uint16_t kCom1 = 0x3F8;

// A remote door on COM1 at 2400 with a caller on the line; every poll that
// finds no key lets one second pass.
class RemoteWait : public ::testing::Test {
  protected:
    // The line is attached before ComOpen so that the port has a caller when it opens. A nonzero
    // BaudRate makes the run remote. The window ends at row 23 and leaves rows 24 and 25 to the
    // status display.
    void SetUp() override {
        HostTest::Reset();
        HostTest::AttachLine(1);
        Door.UserName = "John Doe";
        Door.ComPort = 1;
        Door.BaudRate = 2400;
        TextInit();
        TextWindow(1, 1, kScreenColumns, 23);
        ComOpen(1);
        ComSetParams(2400, 8, 0, 1);
        // The count and the clock move before onIdle_ runs, so a test that checks for seconds_ ==
        // 3 acts after three full seconds of waiting.
        HostTest::SetIdleHook([this] {
            ++seconds_;
            HostTest::Advance(1000);
            if (onIdle_) onIdle_();
        });
    }
    void TearDown() override {
        // The hook captures this, so it must be gone before the fixture is destroyed.
        HostTest::SetIdleHook(nullptr);
        ComClose();
    }
    // Gives -1 when DoorGetKey returned a key, otherwise the exit code of the door; in that case
    // key_ still holds the key of an earlier wait.
    int Wait() {
        return HostTest::RunToExit([this] { key_ = DoorGetKey(); });
    }

    int seconds_ = 0;
    uint8_t key_ = 0;
    std::function<void()> onIdle_;
};

// The carrier is watched at the start of the wait and at every pass of it,
// in a chat as at the denial screen: a hang-up ends the door at the pass
// that follows it, for the caller and the sysop alike.
struct CarrierDrop {
    const char* name;
    int dropAt;  // the idle second at which the carrier drops; 0 before the wait
    bool inChat;
};

class CarrierLoss : public RemoteWait, public ::testing::WithParamInterface<CarrierDrop> {};

TEST_P(CarrierLoss, EndsTheWaitAtThePassThatFollows) {
    const CarrierDrop drop = GetParam();
    if (drop.dropAt == 0) HostTest::SetCarrier(1, false);
    if (drop.inChat) HostTest::PushExtendedKey(0x44);  // F10
    onIdle_ = [this, drop] {
        if (seconds_ == drop.dropAt) HostTest::SetCarrier(1, false);
    };
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(seconds_, drop.dropAt);
    EXPECT_TRUE(ScreenShows("Loss of Carrier Detected!  Returning to BBS!"));
    EXPECT_NE(HostTest::CallerReceived(1).find("Loss of Carrier Detected!  Returning to BBS!"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Drops, CarrierLoss,
                         ::testing::Values(CarrierDrop{"GoneWhenTheWaitStarts", 0, false},
                                           CarrierDrop{"AtTheDenialScreen", 3, false},
                                           CarrierDrop{"InAQuietChat", 3, true}),
                         [](const ::testing::TestParamInfo<CarrierDrop>& info) {
                             return std::string(info.param.name);
                         });

// A byte that came before the hang-up is the caller's last key: the wait
// returns it, and the next one ends the door.
TEST_F(RemoteWait, TheKeyBeforeAHangUpStillComes) {
    HostTest::CallerSends(1, "k");
    EXPECT_EQ(Wait(), -1);
    EXPECT_EQ(key_, 'k');
    HostTest::SetCarrier(1, false);
    EXPECT_EQ(Wait(), 0);
    EXPECT_TRUE(ScreenShows("Loss of Carrier Detected!  Returning to BBS!"));
}

TEST_F(RemoteWait, ALocalKeyWinsOverTheCallersByte) {
    // The caller's byte is sent first and still comes second. It is not lost: the next wait
    // returns it.
    HostTest::CallerSends(1, "c");
    HostTest::PushKeys("l");
    EXPECT_EQ(Wait(), -1);
    EXPECT_EQ(key_, 'l');
    EXPECT_EQ(Wait(), -1);
    EXPECT_EQ(key_, 'c');
}

TEST_F(RemoteWait, TheCallerSeesTheTimeLimitMessage) {
    Door.MinutesLeft = 0;
    EXPECT_EQ(Wait(), 0);
    std::string sent = HostTest::CallerReceived(1);
    // The message is placed at row 23, column 1, the bottom of the window, and the next sequence
    // sets bright yellow on black.
    EXPECT_NE(sent.find("\x1b[23;1H"), std::string::npos);
    EXPECT_NE(sent.find("\x1b[0;1;33;40m"), std::string::npos);
    EXPECT_NE(sent.find("Sorry, your time has expired!"), std::string::npos);
}

// The door from its first statement, over a node directory; the port's
// accesses are traced.
struct Started {
    int code;
    std::vector<HostTest::PortAccess> trace;
};

// lockList, when given, is the node's KESTOR.LST; onLine runs once the
// caller's line is attached, to set its modem lines and hooks.
Started StartDoor(const std::vector<std::string>& args, const std::string& config,
                  const std::string& doorSys, const std::string& lockList = "",
                  const std::function<void()>& onLine = nullptr) {
    TempDir dir;
    HostTest::Reset();
    HostTest::AttachLine(1);
    if (onLine) onLine();
    HostTest::SetDrives("C=" + dir.path());
    HostTest::SetArgs(args);
    dir.Write("KESTOR.CFG", config);
    dir.Write("DOOR.SYS", doorSys);
    if (!lockList.empty()) dir.Write("KESTOR.LST", lockList);
    Started started;
    // The trace writes into started, so it is switched off again before started is returned.
    HostTest::SetPortTrace(&started.trace);
    // Whenever the door idles it gets an Enter, so prompts are answered and the run comes to its
    // end without scripted keys.
    HostTest::SetIdleHook([] { HostTest::PushKeys("\r"); });
    started.code = HostTest::RunToExit([] { ProgramStart(); });
    HostTest::SetIdleHook(nullptr);
    HostTest::SetPortTrace(nullptr);
    return started;
}

// Reads count as well as writes, and the upper bound is exclusive.
bool TouchedCom1(const std::vector<HostTest::PortAccess>& trace) {
    for (const HostTest::PortAccess& access : trace) {
        if (access.port >= kCom1 && access.port < kCom1 + Uart::kRegisterCount) return true;
    }
    return false;
}

const std::string kRemoteDoorSys =
    Lines({"COM1:", "2400", "", "1", "",   "", "", "", "",   "John Doe",
           "",      "",     "", "",  "10", "", "", "", "60", "GR"});

TEST(StartUpOrder, FaultsEndBeforeThePortIsOpened) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string config;
        const char* message;
    };
    const Case cases[] = {
        {"configuration error",
         {"KESTOR.CFG"},
         Lines({"NOPE", "C:\\"}),
         "\xfe Error in configuration--invalid BBS type 'NOPE'!"},
        {"IRQ 16",
         {"KESTOR.CFG", "16"},
         Lines({"GAP", "C:\\"}),
         "\xfe ERROR: Invalid Nonstandard IRQ!"},
        {"IRQ -1",
         {"KESTOR.CFG", "-1"},
         Lines({"GAP", "C:\\"}),
         "\xfe ERROR: Invalid Nonstandard IRQ!"},
    };
    // Each drop file is a good remote one, so only the fault under test can keep the door from the
    // port.
    for (const Case& c : cases) {
        Started started = StartDoor(c.args, c.config, kRemoteDoorSys);
        EXPECT_EQ(started.code, kExitFault) << c.name;
        EXPECT_FALSE(TouchedCom1(started.trace)) << c.name;
        EXPECT_TRUE(ScreenShows(c.message)) << c.name;
    }
}

TEST(StartUpOrder, LockedSpeedProgramsThePortWhileTheStatusShowsTheCallersSpeed) {
    // This test does its own set-up because it needs its own idle hook; StartDoor would replace it
    // with the one that only presses Enter.
    std::vector<std::pair<uint16_t, uint8_t>> divisorWrites;
    bool dlab = false;
    bool sawStatus = false;
    TempDir dir;
    HostTest::Reset();
    HostTest::AttachLine(1);
    HostTest::SetDrives("C=" + dir.path());
    HostTest::SetArgs({"KESTOR.CFG"});
    dir.Write("KESTOR.CFG", Lines({"GAP", "C:\\", "", "", "19200"}));
    dir.Write("DOOR.SYS", kRemoteDoorSys);
    dir.Write("KESTOR.LST", "John Doe=x\r\n");
    std::vector<HostTest::PortAccess> trace;
    HostTest::SetPortTrace(&trace);
    // The status row must be read before Enter is pushed, while the door is still waiting. Each
    // idle call overwrites the flag, so the last one decides.
    HostTest::SetIdleHook([&sawStatus] {
        sawStatus = HostTest::RowText(25).find("(2400)") != std::string::npos;
        HostTest::PushKeys("\r");
    });
    EXPECT_EQ(HostTest::RunToExit([] { ProgramStart(); }), 0);
    HostTest::SetIdleHook(nullptr);
    HostTest::SetPortTrace(nullptr);
    // The divisor registers share their addresses with the data and interrupt enable registers, so
    // a write counts as a divisor only while the last LCR value had DLAB set.
    for (const HostTest::PortAccess& a : trace) {
        if (!a.write) continue;
        if (a.port == kCom1 + Uart::kLcr) dlab = (a.value & Uart::Lcr::kDlab) != 0;
        if (dlab && (a.port == kCom1 + Uart::kDll || a.port == kCom1 + Uart::kDlm)) {
            divisorWrites.push_back({a.port, a.value});
        }
    }
    // The divisor is 115200 / 19200 = 6, low byte 6 and high byte 0. The exact list also shows
    // that the caller's 2400, divisor 48, is never programmed.
    const std::vector<std::pair<uint16_t, uint8_t>> expected = {{kCom1 + Uart::kDll, 6},
                                                                {kCom1 + Uart::kDlm, 0}};
    EXPECT_EQ(divisorWrites, expected);
    EXPECT_TRUE(sawStatus);
    EXPECT_EQ(Door.BaudRate, 2400);
}

// A call still being connected shows no carrier when the port opens: the
// door holds its first byte until carrier comes, at most two seconds, and a
// line with carrier at start does not wait. The wait gives its time away
// (a port with nothing attached costs no processor), so a call whose
// carrier never comes idles about once a tick. Every bus access lets a
// millisecond pass on the virtual clock.
TEST(StartUpOrder, FirstOutputWaitsAtMostTwoSecondsForCarrier) {
    constexpr int kNever = -1;
    struct Case {
        const char* name;
        int carrierAtMs;  // 0: up at start
        uint32_t firstByteFromMs;
        uint32_t firstByteBeforeMs;
        const char* sent;  // what the caller receives
    };
    const Case cases[] = {
        {"carrier up at start", 0, 0, 55, "Too Many Complaints"},
        {"carrier after one second", 1000, 1000, 1060, "Too Many Complaints"},
        {"carrier never comes", kNever, 1970, 2060, "Loss of Carrier Detected!  Returning to BBS!"},
    };
    for (const Case& c : cases) {
        std::string received;
        uint32_t firstByteAt = 0;
        auto line = [&] {
            HostTest::SetCarrier(1, c.carrierAtMs == 0);
            HostTest::SetPollHook([&] {
                HostTest::Advance(1);
                uint32_t now = Host::MillisecondsSinceMidnight();
                if (c.carrierAtMs > 0 && now >= static_cast<uint32_t>(c.carrierAtMs)) {
                    HostTest::SetCarrier(1, true);
                }
                std::string sent = HostTest::CallerReceived(1);
                if (received.empty() && !sent.empty()) firstByteAt = now;
                received += sent;
            });
        };
        Started started = StartDoor({"KESTOR.CFG"}, Lines({"GAP", "C:\\"}), kRemoteDoorSys,
                                    "John Doe=too many complaints\r\n", line);
        HostTest::SetPollHook(nullptr);
        EXPECT_EQ(started.code, 0) << c.name;
        if (c.carrierAtMs == kNever) {
            EXPECT_GE(HostTest::IdleWaits(), 30) << c.name;
        }
        EXPECT_GE(firstByteAt, c.firstByteFromMs) << c.name;
        EXPECT_LT(firstByteAt, c.firstByteBeforeMs) << c.name;
        EXPECT_NE(received.find(c.sent), std::string::npos) << c.name;
    }
}

// A local run (speed 0) on a port without carrier neither watches the
// carrier nor waits for it.
TEST(StartUpOrder, ALocalRunDoesNotWaitForCarrier) {
    // The clock must advance on each poll, or a wait for carrier would not show in the time
    // checked at the end: a full wait takes about 2000 ms, well over the limit of 1000.
    auto line = [] {
        HostTest::SetCarrier(1, false);
        HostTest::SetPollHook([] { HostTest::Advance(1); });
    };
    const std::string localDoorSys =
        Lines({"COM1:", "0", "", "1", "",   "", "", "", "",   "John Doe",
               "",      "",  "", "",  "10", "", "", "", "60", "GR"});
    Started started = StartDoor({"KESTOR.CFG"}, Lines({"GAP", "C:\\"}), localDoorSys,
                                "John Doe=too many complaints\r\n", line);
    HostTest::SetPollHook(nullptr);
    EXPECT_EQ(started.code, 0);
    EXPECT_LT(Host::MillisecondsSinceMidnight(), 1000u);
}

TEST(Shutdown, LeavesThePortClosedWithDtrOnAndTheStatusRowsBlank) {
    Started started = StartDoor({"KESTOR.CFG"}, Lines({"GAP", "C:\\"}), kRemoteDoorSys);
    EXPECT_EQ(started.code, 0);
    // The registers are read after the door has ended. Of the three masked bits only DTR may
    // remain, so the modem is not told to hang up, while RTS and OUT2 are off and no interrupt
    // source is enabled.
    uint8_t mcr = PortIn(kCom1 + Uart::kMcr);
    EXPECT_EQ(mcr & (Uart::Mcr::kDtr | Uart::Mcr::kRts | Uart::Mcr::kOut2), Uart::Mcr::kDtr);
    EXPECT_EQ(PortIn(kCom1 + Uart::kIer), 0);
    EXPECT_EQ(HostTest::RowText(24), std::string(80, ' '));
    EXPECT_EQ(HostTest::RowText(25), std::string(80, ' '));
    // 0x07 is light grey on black, expected both in the cleared status row and as the attribute
    // left for later output.
    EXPECT_EQ(HostTest::Attr(1, 25), 0x07);
    EXPECT_EQ(LocalAttr, 0x07);
}

}  // namespace
