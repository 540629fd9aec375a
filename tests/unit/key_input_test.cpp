// The key wait on the virtual clock: the watchdogs with their messages, the
// sysop's hot keys and the restarts they cause.
#include "control/key_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "door/state.h"
#include "fixture.h"
#include "idle_support.h"
#include "multitask/multitask.h"
#include "platform/host/testing/testing.h"
#include "platform/textwin.h"

namespace {

constexpr uint8_t kF6 = 0x40, kF7 = 0x41, kF9 = 0x43, kHome = 0x47;

// A local door at 10:00:00 with the window set as start-up leaves it. Every
// poll that finds no key lets one second pass.
class KeyWait : public ::testing::Test {
  protected:
    void SetUp() override {
        HostTest::Reset();
        Door.UserName = "John Doe";
        TextWindow(1, 1, kScreenColumns, 23);
        HostTest::SetTime(10, 0, 0);
        Door.StartHour = 10;
        HostTest::SetIdleHook([this] {
            ++seconds_;
            HostTest::Advance(1000);
            auto due = script_.find(seconds_);
            if (due != script_.end()) due->second();
        });
    }
    void TearDown() override { HostTest::SetIdleHook(nullptr); }

    // Runs fn at the given whole second of idle time.
    void At(int second, std::function<void()> fn) { script_[second] = std::move(fn); }

    // Waits for a key; returns the exit code (-1 when a key came back).
    int Wait() {
        return HostTest::RunToExit([this] { key_ = DoorGetKey(); });
    }

    int seconds_ = 0;
    uint8_t key_ = 0;
    std::map<int, std::function<void()>> script_;
};

TEST_F(KeyWait, ThreeMinuteMarksEndTheWait) {
    EXPECT_EQ(Wait(), 0);
    EXPECT_TRUE(ScreenShows("Keyboard input time has expired!"));
    EXPECT_EQ(seconds_, 183);
    EXPECT_EQ(HostTest::Attr(1, 22), 0x0E);  // yellow on black
}

TEST_F(KeyWait, ThreeMinuteMarksCountAcrossMidnight) {
    HostTest::SetTime(23, 59, 0);
    Door.StartHour = 23;
    Door.StartMinute = 59;
    EXPECT_EQ(Wait(), 0);
    EXPECT_TRUE(ScreenShows("Keyboard input time has expired!"));
    EXPECT_EQ(seconds_, 183);
}

TEST_F(KeyWait, NoTimeLeftEndsAtTheFirstIdlePass) {
    Door.MinutesLeft = 0;
    EXPECT_EQ(Wait(), 0);
    EXPECT_TRUE(ScreenShows("Sorry, your time has expired!"));
    EXPECT_EQ(seconds_, 1);  // the first poll that found no key
}

TEST_F(KeyWait, AWaitingKeyComesBackBeforeAnyWatchdog) {
    Door.MinutesLeft = 0;
    HostTest::PushKeys("x");
    EXPECT_EQ(Wait(), -1);
    EXPECT_EQ(key_, 'x');
    EXPECT_EQ(seconds_, 0);
}

TEST_F(KeyWait, TakingFiveMinutesThreeTimesEndsTheCallersTime) {
    Door.MinutesLeft = 10;
    At(5, [] {
        for (int i = 0; i < 3; ++i) HostTest::PushExtendedKey(kF6);
    });
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Door.MinutesLeft, -5);
    EXPECT_TRUE(ScreenShows("Sorry, your time has expired!"));
}

TEST_F(KeyWait, AHotKeyRestartsTheInactivityCount) {
    At(150, [] { HostTest::PushExtendedKey(kF7); });
    EXPECT_EQ(Wait(), 0);
    EXPECT_EQ(Door.MinutesLeft, 65);
    EXPECT_EQ(seconds_, 150 + 183);
    EXPECT_TRUE(ScreenShows("Keyboard input time has expired!"));
}

TEST_F(KeyWait, F9EndsTheDoorWithoutAWord) {
    At(3, [] { HostTest::PushExtendedKey(kF9); });
    EXPECT_EQ(Wait(), 0);
    EXPECT_FALSE(ScreenShows("expired"));
}

TEST_F(KeyWait, HomeTogglesTheHelpPage) {
    At(2, [] { HostTest::PushExtendedKey(kHome); });
    At(4, [] {
        EXPECT_TRUE(Door.StatusHelpShown);
        EXPECT_TRUE(ScreenShows("[F9] Quit Door"));
        HostTest::PushExtendedKey(kHome);
    });
    At(6, [] {
        EXPECT_FALSE(Door.StatusHelpShown);
        EXPECT_FALSE(ScreenShows("[F9] Quit Door"));
        EXPECT_TRUE(ScreenShows("[HOME] For Help"));
        HostTest::PushKeys("\r");
    });
    EXPECT_EQ(Wait(), -1);
    EXPECT_EQ(key_, '\r');
}

// Each pass that finds no key gives up the processor: to a multitasker
// through its release, else by halting, unless the setting asks to spin.
TEST_F(KeyWait, AnIdlePassReleasesOrHaltsOrSpins) {
    const IdleCase cases[] = {
        {0, nullptr, 2, 0}, {0, "spin", 0, 0}, {0, "halt", 2, 0},
        {2, nullptr, 0, 2}, {2, "spin", 0, 2},
    };
    for (const IdleCase& c : cases) {
        SetUp();
        int releases;
        SetIdleCase(c.setting, c.multitasker, releases);
        At(3, [] { HostTest::PushKeys("k"); });  // two passes find no key
        EXPECT_EQ(Wait(), -1);
        EXPECT_EQ(key_, 'k');
        EXPECT_EQ(HostTest::Halts(), c.halts)
            << c.multitasker << " " << (c.setting ? c.setting : "-");
        EXPECT_EQ(releases, c.releases) << c.multitasker << " " << (c.setting ? c.setting : "-");
        script_.clear();
        seconds_ = 0;
    }
    EndIdleCases();
}

// A pass that finds no key lets the board sleep until the next minute mark
// or the next minute of the caller's time, whichever comes first. With the
// board sleeping as long as each idle wait asks, the watchdogs fire on the
// second they do with a poll every second (183 seconds for the inactivity
// exit), across midnight too.
TEST_F(KeyWait, AnIdleWaitSleepsUntilTheNextDeadline) {
    struct Case {
        int hour, minute, second;  // the wait starts; the door started on the minute
        int16_t minutesLeft;
        std::vector<int64_t> sleepsMs;
        const char* exit;
    };
    const Case cases[] = {
        {10, 0, 0, 60, {60000, 1000, 59000, 2000, 58000, 3000}, "Keyboard input time has expired!"},
        {23,
         59,
         0,
         60,
         {60000, 1000, 59000, 2000, 58000, 3000},
         "Keyboard input time has expired!"},
        {10, 0, 30, 1, {30000}, "Sorry, your time has expired!"},
        {10,
         0,
         59,
         60,
         {1000, 60000, 60000, 1000, 59000, 2000},
         "Keyboard input time has expired!"},
    };
    for (const Case& c : cases) {
        SetUp();
        HostTest::SetTime(c.hour, c.minute, c.second);
        Door.StartHour = static_cast<int16_t>(c.hour);
        Door.StartMinute = static_cast<int16_t>(c.minute);
        Door.MinutesLeft = c.minutesLeft;
        std::vector<int64_t> sleepsMs;
        HostTest::SetIdleHook([&sleepsMs] {
            int64_t ns = HostTest::LastIdleSleepNs();
            if (ns < 0) return;  // the first pass
            sleepsMs.push_back(ns / 1000000);
            HostTest::Advance(static_cast<uint32_t>(ns / 1000000));
        });
        EXPECT_EQ(Wait(), 0);
        EXPECT_EQ(sleepsMs, c.sleepsMs) << c.hour << ":" << c.minute << ":" << c.second;
        EXPECT_TRUE(ScreenShows(c.exit)) << c.exit;
    }
}

TEST_F(KeyWait, OtherExtendedKeysAreSwallowed) {
    At(2, [] {
        HostTest::PushExtendedKey(0x48);  // Up
        HostTest::PushKeys("y");
    });
    EXPECT_EQ(Wait(), -1);
    EXPECT_EQ(key_, 'y');
}

}  // namespace
