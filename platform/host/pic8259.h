// The emulated PC's two 8259A interrupt controllers, cascaded on line 2 of
// the first. They start as a PC BIOS leaves them: vectors 08h and 70h,
// edge-triggered, fully nested with fixed priorities, the timer, keyboard,
// cascade and floppy lines and IRQ 9, 13 and 14 unmasked.
#pragma once

#include <stdint.h>

namespace Host {

// Claims ports 20h/21h and A0h/A1h.
void AttachPics();
// The pair as the BIOS leaves it.
void ResetPics();

// The vector the CPU takes now (the pair's interrupt acknowledge cycle), or
// -1 when no interrupt is due. RaiseIrq and LowerIrq (machine.h) drive the
// pair's request lines.
int AcknowledgeInterrupt();
// Some line holds a request, masked or not: only then may one be due.
bool InterruptRequested();

// What a controller holds, for tests: 0 the first, 1 the second.
struct PicRegisters {
    uint8_t imr;
    uint8_t irr;
    uint8_t isr;
    uint8_t vectorBase;
};
PicRegisters PicState(int controller);

}  // namespace Host
