// Minutes used and remaining, on the virtual clock, across midnight.
#include <gtest/gtest.h>

#include "control/time_account.h"
#include "screen_support.h"

namespace {

struct UsedCase {
    int startHour, startMinute, startSecond;
    int hour, minute, second, hundredths;
    // Whole minutes, rounded down: 59.99 seconds still count as 0.
    int16_t used;
};

TEST(TimeAccount, MinutesUsedCountsWholeMinutesPastMidnight) {
    // The clock carries no date, so a now earlier than the start is taken as the next day:
    // 10:00:00 to 9:59:59 is 86399 seconds, which gives 1439, the largest figure possible.
    const UsedCase cases[] = {
        {10, 0, 0, 10, 0, 0, 0, 0},     {10, 0, 0, 10, 0, 59, 99, 0},
        {10, 0, 0, 10, 1, 0, 0, 1},     {12, 0, 0, 14, 30, 15, 0, 150},
        {23, 59, 30, 0, 0, 29, 0, 0},   {23, 59, 30, 0, 0, 30, 0, 1},
        {10, 0, 0, 9, 59, 59, 0, 1439}, {0, 0, 0, 23, 59, 59, 0, 1439},
        {23, 0, 0, 1, 0, 0, 0, 120},
    };
    for (const UsedCase& c : cases) {
        ResetLocalScreen();
        Door.StartHour = c.startHour;
        Door.StartMinute = c.startMinute;
        Door.StartSecond = c.startSecond;
        HostTest::SetTime(c.hour, c.minute, c.second, c.hundredths);
        EXPECT_EQ(MinutesUsed(), c.used)
            << c.startHour << ":" << c.startMinute << ":" << c.startSecond << " to " << c.hour
            << ":" << c.minute << ":" << c.second;
    }
}

struct RemainingCase {
    int16_t minutesLeft;
    uint32_t elapsedMilliseconds;
    int16_t remaining;
};

TEST(TimeAccount, MinutesRemainingIsTheAllowanceLessTheMinutesUsed) {
    // The result may go below zero (10 less 15 is -5) and wraps at 16 bits instead of saturating:
    // -32768 less 1 gives 32767.
    const RemainingCase cases[] = {
        {60, 75000, 59}, {60, 0, 60},      {1, 60000, 0},
        {-5, 0, -5},     {10, 900000, -5}, {-32768, 60000, 32767},
    };
    for (const RemainingCase& c : cases) {
        ResetLocalScreen();
        HostTest::SetTime(23, 59, 0);
        // The start is a minute before midnight, so each row that advances the clock also crosses
        // into the next day. StartSecond is not set here, and the 60000 ms rows need it to be 0.
        Door.StartHour = 23;
        Door.StartMinute = 59;
        Door.MinutesLeft = c.minutesLeft;
        HostTest::Advance(c.elapsedMilliseconds);
        EXPECT_EQ(MinutesRemaining(), c.remaining)
            << c.minutesLeft << " after " << c.elapsedMilliseconds << " ms";
    }
}

TEST(TimeAccount, ElapsedSecondsAddsADayPastMidnight) {
    EXPECT_EQ(ElapsedSeconds(100, 100), 0);
    EXPECT_EQ(ElapsedSeconds(100, 160), 60);
    // The day is added only when the second time is the smaller: 0 - 86399 + 86400 = 1, while
    // equal times give 0, not a full day.
    EXPECT_EQ(ElapsedSeconds(86399, 0), 1);
    EXPECT_EQ(ElapsedSeconds(1, 0), 86399);
    // The 99 hundredths are dropped, not rounded up.
    HostTest::SetTime(13, 14, 15, 99);
    EXPECT_EQ(SecondsSinceMidnight(), 13 * 3600 + 14 * 60 + 15);
}

}  // namespace
