// Internal interface of the host clock: the local system clock, or for tests
// a virtual clock that moves only when told to or when the door pauses.
#pragma once

#include <stdint.h>

namespace Host {

constexpr uint32_t kMillisecondsPerDay = 86400000u;

// Milliseconds since local midnight on the clock in use: on the system clock
// one monotonic clock read, cheap enough for every port access.
uint32_t MillisecondsSinceMidnight();
// How long until the BIOS tick count moves on, on the clock in use.
int64_t NanosecondsToNextTick();
// BIOS timer ticks since midnight for a time of day (about 18.2 a second).
uint32_t TicksAt(uint32_t millisecondsSinceMidnight);

// Switches to the virtual clock, set to a time of day (wrapping at midnight).
void SetVirtualClock(uint32_t millisecondsSinceMidnight);
void AdvanceVirtualClock(uint32_t milliseconds);
void UseSystemClock();
bool VirtualClockActive();

}  // namespace Host
