// Time of day, BIOS ticks and pauses on the system clock or the virtual one.
#include "platform/host/clock.h"

#include <time.h>

#include "platform/host/host.h"
#include "platform/host/uart16550.h"
#include "platform/services.h"

namespace {

bool virtualActive = false;
uint64_t virtualMilliseconds = 0;

// The BIOS counts 1193182 / 65536 ticks a second and starts again at
// midnight after 0x1800B0 ticks; the count follows the time of day so.
constexpr uint32_t kTicksPerDay = 0x1800B0;
// Longest sleep between two checkpoints of a pause on the system clock.
constexpr long kPauseSliceNs = 10 * 1000 * 1000;

int64_t MonotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

namespace Host {

uint32_t MillisecondsSinceMidnight() {
    if (virtualActive) return static_cast<uint32_t>(virtualMilliseconds % kMillisecondsPerDay);
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    localtime_r(&now.tv_sec, &local);
    uint32_t seconds = local.tm_hour * 3600u + local.tm_min * 60u + local.tm_sec;
    return seconds * 1000u + static_cast<uint32_t>(now.tv_nsec / 1000000);
}

uint32_t TicksAt(uint32_t milliseconds) {
    return static_cast<uint32_t>(static_cast<uint64_t>(milliseconds) * kTicksPerDay /
                                 kMillisecondsPerDay);
}

void SetVirtualClock(uint32_t millisecondsSinceMidnight) {
    virtualActive = true;
    virtualMilliseconds = millisecondsSinceMidnight % kMillisecondsPerDay;
}

void AdvanceVirtualClock(uint32_t milliseconds) {
    virtualMilliseconds += milliseconds;
}

void UseSystemClock() {
    virtualActive = false;
}

bool VirtualClockActive() {
    return virtualActive;
}

uint64_t MachineNanoseconds() {
    if (virtualActive) return virtualMilliseconds * 1000000u;
    return static_cast<uint64_t>(MonotonicNs());
}

}  // namespace Host

void GetTimeOfDay(TimeOfDay& time) {
    Host::Checkpoint();
    uint32_t ms = Host::MillisecondsSinceMidnight();
    time.hour = static_cast<uint8_t>(ms / 3600000);
    time.minute = static_cast<uint8_t>(ms / 60000 % 60);
    time.second = static_cast<uint8_t>(ms / 1000 % 60);
    time.hundredths = static_cast<uint8_t>(ms % 1000 / 10);
}

uint16_t BiosTicks() {
    Host::Checkpoint();
    return static_cast<uint16_t>(Host::TicksAt(Host::MillisecondsSinceMidnight()));
}

// On the system clock the pause sleeps in short slices so that interrupts,
// signals and the screen are served meanwhile, and a filling receiver before
// it overruns.
void Delay(uint16_t milliseconds) {
    if (Host::VirtualClockActive()) {
        Host::AdvanceVirtualClock(milliseconds);
        Host::Checkpoint();
        return;
    }
    const int64_t end = MonotonicNs() + static_cast<int64_t>(milliseconds) * 1000000;
    for (;;) {
        Host::Checkpoint();
        int64_t left = end - MonotonicNs();
        if (left <= 0) return;
        int64_t longest = kPauseSliceNs;
        int64_t receiverNs = Host::ReceiverDeadlineNs();
        if (receiverNs >= 0 && receiverNs < longest) longest = receiverNs;
        timespec slice{0, static_cast<long>(left < longest ? left : longest)};
        nanosleep(&slice, nullptr);
    }
}
