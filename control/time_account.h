// The caller's time, computed afresh from the time of day whenever needed.
#pragma once

#include <stdint.h>

// The time of day as whole seconds since midnight (hundredths ignored).
int32_t SecondsSinceMidnight();
// Seconds from one time of day to a later one: to - from, or, when to is
// smaller, the clock has passed midnight in between and a day is added.
int32_t ElapsedSeconds(int32_t from, int32_t to);

// Whole minutes since the door started (0 to 1439; past midnight counts on).
int16_t MinutesUsed();
// MinutesLeft minus MinutesUsed, in 16 bits; negative when over the limit.
int16_t MinutesRemaining();
// Seconds from the door's start to now, a time of day as
// SecondsSinceMidnight gives it (0 to 86399; past midnight counts on).
int32_t SecondsUsed(int32_t now);
