// Internal interface of the host clock: the local system clock, or for tests
// a virtual clock that moves only when told to or when the door pauses.
#pragma once

#include <stdint.h>

namespace Host {

constexpr uint32_t kMillisecondsPerDay = 86400000u;

// Milliseconds since local midnight on the clock in use: on the system clock
// one monotonic clock read, cheap enough for every port access.
uint32_t MillisecondsSinceMidnight();
// How long the board's idle wait may sleep on the clock in use: until the
// BIOS tick count moves on when the door has read it since the last wait,
// else until the time of day's second moves on: the door counts its time of
// day in whole seconds, so no earlier tick changes anything it looks at, and
// a door waiting for a key wakes once a second.
int64_t IdleTimeoutNs();
// BIOS timer ticks since midnight for a time of day (about 18.2 a second).
uint32_t TicksAt(uint32_t millisecondsSinceMidnight);

// Switches to the virtual clock, set to a time of day (wrapping at midnight).
void SetVirtualClock(uint32_t millisecondsSinceMidnight);
void AdvanceVirtualClock(uint32_t milliseconds);
void UseSystemClock();
bool VirtualClockActive();

// Nanoseconds on a clock that only moves forward: the virtual clock when it
// is in use, else the system's monotonic clock. The device models pace
// their lines by it.
uint64_t MachineNanoseconds();

// The system's monotonic clock, also while the virtual one is in use (the
// far ends of real lines move in real time), finely or coarsely: the coarse
// read is a few milliseconds fine and the cheapest there is, for checks made
// at every checkpoint. The time reads after a checkpoint (GetTimeOfDay,
// BiosTicks) take the coarse reading that its look outside made.
int64_t MonotonicNanoseconds();
int64_t CoarseNanoseconds();

}  // namespace Host
