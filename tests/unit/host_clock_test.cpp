// The virtual clock behind time of day, BIOS ticks and pauses.
#include <gtest/gtest.h>

#include "platform/host/testing.h"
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

}  // namespace
