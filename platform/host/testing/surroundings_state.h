// What the tests' surroundings hold, shared by the files of the testing
// library; Reset (testing.h) puts it back to its start.
#pragma once

#include <stdint.h>

#include <functional>
#include <vector>

#include "platform/host/testing/testing.h"

namespace HostTest {

struct Surroundings {
    bool virtualClock = true;
    uint64_t virtualMilliseconds = 0;
    std::function<void()> idleHook;
    std::function<void()> pollHook;
    std::function<bool(uint8_t vector, Registers& regs)> softwareInterrupts;
    std::vector<PortAccess>* portTrace = nullptr;
    int beeps = 0;
    int os2Idles = 0;
    int halts = 0;
    int idleWaits = 0;
    int64_t lastSleepNs = -1;
    // The machine clock only moves forward, also when a test sets the
    // virtual time back or turns to the system clock: the offset makes up
    // for the step back, and the last reading is the floor.
    uint64_t machineOffsetNs = 0;
    uint64_t machineLastNs = 0;
};

extern Surroundings surroundings;

}  // namespace HostTest
