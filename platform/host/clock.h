// Internal interface of the host clock. The door reads the clock of the
// surroundings (surroundings.h): the system clock in the program, a virtual
// one under the unit tests. The system clock's pieces are here.
#pragma once

#include <stdint.h>

namespace Host {

constexpr uint32_t kMillisecondsPerDay = 86400000u;
constexpr int64_t kNsPerMs = 1000000;
constexpr int64_t kNsPerSecond = 1000000000;

// Milliseconds since local midnight on the clock in use.
uint32_t MillisecondsSinceMidnight();
// How long the board's idle wait may sleep on the clock in use: until the
// BIOS tick count moves on when the door has read it since the last wait,
// else until the deadline the door named (IdleUntil), else until the time of
// day's second moves on: the door counts its time of day in whole seconds,
// so no earlier tick changes anything it looks at. A door waiting for a key
// names its next minute mark or the next minute of the caller's time, and
// so wakes about twice a minute.
int64_t IdleTimeoutNs();
// BIOS timer ticks since midnight for a time of day (about 18.2 a second).
uint32_t TicksAt(uint32_t millisecondsSinceMidnight);
// The door read the tick count (BiosTicks), so the next idle wait ends at
// its next change.
void NoteTicksRead();
// The door read the time of day: the deadline it named before is past use.
void NoteTimeOfDayRead();
// The door has read nothing of the clock yet, as at the machine's start.
void ResetClock();

// The system clock. Its time of day is nanoseconds since local midnight at
// a reading of the coarse monotonic clock.
int64_t SystemTimeOfDayNs(int64_t coarseReading);
// The system's monotonic clock, finely or coarsely: the coarse read is a
// few milliseconds fine and the cheapest there is, for checks made at every
// checkpoint. LastCoarseReading is the latest coarse read's result.
int64_t MonotonicNanoseconds();
int64_t CoarseNanoseconds();
int64_t LastCoarseReading();
// How often the coarse clock moves on (the kernel's tick).
int64_t CoarseStepNs();

}  // namespace Host
