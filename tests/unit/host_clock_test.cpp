// The virtual clock behind time of day, BIOS ticks and pauses.
#include <gtest/gtest.h>

#include "platform/host/clock.h"
#include "platform/host/testing/testing.h"
#include "platform/services.h"

namespace {

TEST(HostClock, TicksCountFromMidnightAtTheTimerRate) {
    struct Case {
        int hour, minute, second, hundredths;
        uint16_t ticks;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0},          {0, 0, 0, 5, 0},
        {0, 0, 0, 6, 1},  // one tick is 54.9 ms
        {0, 0, 1, 0, 18},         {0, 1, 0, 0, 1092},
        {1, 0, 0, 0, 7},           // 65543 ticks an hour: the low word wraps
        {23, 59, 59, 99, 0x00AF},  // the day's last tick, 0x1800AF
    };
    for (const Case& c : cases) {
        HostTest::Reset();
        HostTest::SetTime(c.hour, c.minute, c.second, c.hundredths);
        EXPECT_EQ(c.ticks, BiosTicks()) << c.hour << ":" << c.minute << ":" << c.second;
    }
}

TEST(HostClock, TimeOfDayMovesWithAdvancesAndPausesAndWrapsAtMidnight) {
    struct Case {
        int hour, minute, second, hundredths;
        uint32_t advance;
        bool byDelay;
        TimeOfDay expected;
    };
    const Case cases[] = {
        {10, 0, 0, 0, 0, false, {10, 0, 0, 0}},
        {10, 0, 0, 0, 1500, true, {10, 0, 1, 50}},
        {10, 59, 59, 0, 1009, false, {11, 0, 0, 0}},
        {23, 59, 59, 50, 600, true, {0, 0, 0, 10}},
        {12, 0, 0, 0, 3 * 3600 * 1000 + 25, false, {15, 0, 0, 2}},
    };
    for (const Case& c : cases) {
        HostTest::Reset();
        HostTest::SetTime(c.hour, c.minute, c.second, c.hundredths);
        if (c.byDelay) {
            Delay(static_cast<uint16_t>(c.advance));
        } else {
            HostTest::Advance(c.advance);
        }
        TimeOfDay time;
        GetTimeOfDay(time);
        EXPECT_EQ(c.expected.hour, time.hour);
        EXPECT_EQ(c.expected.minute, time.minute);
        EXPECT_EQ(c.expected.second, time.second);
        EXPECT_EQ(c.expected.hundredths, time.hundredths);
    }
}

// The idle wait sleeps until the next change the door can see: the next
// tick once it has read the tick count since the last wait, else the next
// whole second of the time of day.
TEST(HostClock, TheIdleWaitLastsUntilTheNextVisibleChange) {
    struct Case {
        int second, hundredths;
        bool readTicks;
        int64_t ms;  // the wait, rounded up to whole milliseconds
    };
    const Case cases[] = {
        {0, 0, false, 1000}, {0, 50, false, 500},
        {59, 99, false, 10}, {0, 0, true, 55},  // the count is 1 from 55 ms (54.93 rounded up)
        {0, 6, true, 50},                       // 60 ms is in tick 1; 2 from 110 ms
        {0, 50, true, 50},                      // 500 ms is in tick 9; 10 from 550 ms
    };
    for (const Case& c : cases) {
        HostTest::Reset();
        HostTest::SetTime(0, 0, c.second, c.hundredths);
        if (c.readTicks) BiosTicks();
        int64_t ns = Host::IdleTimeoutNs();
        EXPECT_EQ(c.ms, (ns + 999999) / 1000000) << c.second << "." << c.hundredths;
        uint16_t ticks = BiosTicks();
        Host::IdleTimeoutNs();  // the wait clears what the door read
        HostTest::Advance(static_cast<uint32_t>((ns + 999999) / 1000000));
        if (c.readTicks) {
            EXPECT_EQ(static_cast<uint16_t>(ticks + 1), BiosTicks());
        }
    }
}

// A deadline the door names (IdleUntil) holds for its next idle wait: the
// wait lasts until it, across midnight too, and one already passed ends it
// at once; a read of the ticks (the next tick) or of the time of day (the
// next second) after the deadline was named goes first. The wait after
// uses the deadline no more.
TEST(HostClock, TheIdleWaitLastsUntilTheDoorsDeadline) {
    constexpr int32_t kTen = 10 * 3600;
    struct Case {
        int hour, minute, second;
        int32_t deadline;
        bool readTicks, readTime;
        int64_t ms;  // the wait, rounded up to whole milliseconds
    };
    const Case cases[] = {
        {10, 0, 0, kTen + 61, false, false, 61000},
        {23, 59, 30, 30, false, false, 60000},  // past midnight
        {0, 0, 10, 86399, false, false, 0},     // passed before midnight
        {10, 0, 5, kTen + 4, false, false, 0},  // passed
        {0, 0, 0, 61, true, false, 55},         // the count is 1 from 55 ms
        {10, 0, 0, kTen + 61, false, true, 1000},
    };
    for (const Case& c : cases) {
        HostTest::Reset();
        HostTest::SetTime(c.hour, c.minute, c.second);
        IdleUntil(c.deadline);
        if (c.readTicks) BiosTicks();
        if (c.readTime) {
            TimeOfDay time;
            GetTimeOfDay(time);
        }
        EXPECT_EQ(c.ms, (Host::IdleTimeoutNs() + 999999) / 1000000)
            << c.hour << ":" << c.minute << ":" << c.second << " until " << c.deadline;
        EXPECT_EQ(1000, (Host::IdleTimeoutNs() + 999999) / 1000000);
    }
}

}  // namespace
