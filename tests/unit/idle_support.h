// The idle tests' surroundings: the setting KESTOR_IDLE and the multitasker
// the door found, and the time-slice releases the door then makes.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include "multitask/multitask.h"
#include "platform/host/testing/testing.h"

// A case of the idle tests: the multitasker found and the setting, and the
// halts and time-slice releases two idle passes then make.
struct IdleCase {
    int16_t multitasker;
    const char* setting;  // KESTOR_IDLE; null: unset
    int halts;
    int releases;
};

// Sets KESTOR_IDLE (null: unset) and the multitasker the door found, and
// counts into releases each time slice given back to it (INT 2Fh AX=1680h).
inline void SetIdleCase(const char* setting, int16_t multitasker, int& releases) {
    if (setting != nullptr) {
        setenv("KESTOR_IDLE", setting, 1);
    } else {
        unsetenv("KESTOR_IDLE");
    }
    ReadIdleSetting();
    MultitaskerKind = multitasker;
    releases = 0;
    HostTest::SetSoftwareInterrupts([&releases](uint8_t vector, Registers& regs) {
        if (vector == 0x2F && regs.ax == 0x1680) ++releases;
        return true;
    });
}

// The setting of a fresh run again; the next Reset puts the multitasker
// back.
inline void EndIdleCases() {
    HostTest::SetSoftwareInterrupts(nullptr);
    unsetenv("KESTOR_IDLE");
    ReadIdleSetting();
}
