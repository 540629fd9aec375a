// The time of day and BIOS ticks on the clock of the surroundings, and the
// system clock that the program's surroundings use.
#include "platform/host/clock.h"

#include <time.h>

#include "platform/host/host.h"
#include "platform/host/surroundings.h"
#include "platform/services.h"

namespace {

using Host::kNsPerMs;
using Host::kNsPerSecond;

// The door read the tick count since the last idle wait.
bool ticksRead = false;
// The second of the day the door named for its next idle wait (IdleUntil),
// -1 for none.
int32_t idleDeadline = -1;

// The BIOS counts 1193182 / 65536 ticks a second and starts again at
// midnight after 0x1800B0 ticks; the count follows the time of day so.
constexpr uint32_t kTicksPerDay = 0x1800B0;
constexpr int64_t kNsPerDay = static_cast<int64_t>(Host::kMillisecondsPerDay) * kNsPerMs;
// How often the local time is looked up again, and how far it must differ
// from the running clock before it is taken: a set clock or a change to
// summer time shows within a second; the small drift of the monotonic clock
// against the wall clock never makes the time of day step back.
constexpr int64_t kResyncNs = kNsPerSecond;
constexpr int64_t kAdoptNs = kNsPerSecond;

int64_t ClockNs(clockid_t clock) {
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<int64_t>(now.tv_sec) * kNsPerSecond + now.tv_nsec;
}

// Local midnight on the monotonic clock, and when it was last looked up.
int64_t midnightNs = 0;
int64_t nextResyncNs = 0;

// The offset from the monotonic clock to local time, from the wall clock.
int64_t WallMidnightNs(int64_t monotonic) {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    localtime_r(&now.tv_sec, &local);
    int64_t seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return monotonic - (seconds * kNsPerSecond + now.tv_nsec);
}

// The coarse clock's last reading.
int64_t lastCoarseNs = 0;

// The last reading converted to the time of day and the result: the door's
// many reads between two moves of the coarse clock (two tick reads for each
// byte it sends) cost no conversion.
int64_t convertedReading = -1;
int64_t convertedTimeOfDay = 0;

}  // namespace

namespace Host {

// The wall clock is consulted once a second.
int64_t SystemTimeOfDayNs(int64_t now) {
    if (now == convertedReading) return convertedTimeOfDay;
    if (now >= nextResyncNs) {
        int64_t wall = WallMidnightNs(now);
        int64_t drift = wall - midnightNs;
        if (nextResyncNs == 0 || drift >= kAdoptNs || drift <= -kAdoptNs) midnightNs = wall;
        nextResyncNs = now + kResyncNs;
    }
    int64_t since = (now - midnightNs) % kNsPerDay;
    convertedReading = now;
    convertedTimeOfDay = since < 0 ? since + kNsPerDay : since;
    return convertedTimeOfDay;
}

uint32_t MillisecondsSinceMidnight() {
    return static_cast<uint32_t>(TimeOfDayNs() / kNsPerMs);
}

// The tick count is due to move at the first whole millisecond whose count
// is one more; the seconds of the time of day at the next whole second.
// Both are rounded up, so that a wait never ends before the change. The
// door's deadline lies less than half a day ahead; one further is behind.
int64_t IdleTimeoutNs() {
    int64_t now = TimeOfDayNs();
    int64_t dueNs;
    if (ticksRead) {
        uint64_t next = TicksAt(static_cast<uint32_t>(now / kNsPerMs)) + 1ull;
        dueNs =
            static_cast<int64_t>((next * kMillisecondsPerDay + kTicksPerDay - 1) / kTicksPerDay) *
            kNsPerMs;
    } else if (idleDeadline >= 0) {
        dueNs = idleDeadline * kNsPerSecond;
        if (dueNs - now < -kNsPerDay / 2) dueNs += kNsPerDay;
        if (dueNs - now > kNsPerDay / 2) dueNs -= kNsPerDay;
        if (dueNs < now) dueNs = now;
    } else {
        dueNs = (now / kNsPerSecond + 1) * kNsPerSecond;
    }
    ticksRead = false;
    idleDeadline = -1;
    return dueNs - now;
}

uint32_t TicksAt(uint32_t milliseconds) {
    return static_cast<uint32_t>(static_cast<uint64_t>(milliseconds) * kTicksPerDay /
                                 kMillisecondsPerDay);
}

void NoteTicksRead() {
    ticksRead = true;
}

void NoteTimeOfDayRead() {
    idleDeadline = -1;
}

void ResetClock() {
    ticksRead = false;
    idleDeadline = -1;
}

int64_t MonotonicNanoseconds() {
    return ClockNs(CLOCK_MONOTONIC);
}

int64_t CoarseNanoseconds() {
    lastCoarseNs = ClockNs(CLOCK_MONOTONIC_COARSE);
    return lastCoarseNs;
}

int64_t LastCoarseReading() {
    return lastCoarseNs;
}

int64_t CoarseStepNs() {
    static const int64_t step = [] {
        timespec resolution{0, 0};
        clock_getres(CLOCK_MONOTONIC_COARSE, &resolution);
        return static_cast<int64_t>(resolution.tv_sec) * kNsPerSecond + resolution.tv_nsec;
    }();
    return step;
}

}  // namespace Host

void IdleUntil(int32_t secondOfDay) {
    idleDeadline = secondOfDay;
}
