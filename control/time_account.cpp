/*
 * Works out the caller's time from the clock at each call and keeps no running total. The start
 * time and MinutesLeft come from Door, so a change to MinutesLeft counts at the next call of
 * MinutesRemaining.
 */
#include "control/time_account.h"

#include "door/state.h"
#include "platform/services.h"

namespace {

constexpr int32_t kSecondsPerDay = 86400;

int32_t SecondsOfDay(uint16_t hour, uint16_t minute, uint16_t second) {
    return static_cast<int32_t>(hour) * 3600 + static_cast<int32_t>(minute) * 60 + second;
}

}  // namespace

int32_t SecondsSinceMidnight() {
    TimeOfDay now;
    GetTimeOfDay(now);
    return SecondsOfDay(now.hour, now.minute, now.second);
}

int32_t ElapsedSeconds(int32_t from, int32_t to) {
    // From 86390 to 10 gives 10 + 86400 - 86390 = 20 seconds.
    return to >= from ? to - from : to + kSecondsPerDay - from;
}

int32_t SecondsUsed(int32_t now) {
    return ElapsedSeconds(SecondsOfDay(Door.StartHour, Door.StartMinute, Door.StartSecond), now);
}

int16_t MinutesUsed() {
    return static_cast<int16_t>(SecondsUsed(SecondsSinceMidnight()) / 60);
}

int16_t MinutesRemaining() {
    return static_cast<int16_t>(Door.MinutesLeft - MinutesUsed());
}
