// Internal interface of the emulated PC's board: the I/O-port bus, the
// interrupt lines and the point where pending interrupts are delivered.
//
// Interrupts are delivered on the main thread only: whenever the CPU
// interrupt flag is set and the door calls into the platform (port I/O,
// EnableInterrupts, the keyboard, a time read, a pause, an idle call), the
// platform calls ServiceMachine, which
//   1. polls the UARTs (a line backend moves received bytes into its UART
//      model, which may raise its IRQ line), then
//   2. asks the 8259A pair (pic8259.h) for the vector to take, and while
//      there is one, calls the handler in the emulated vector table: the
//      body of an InterruptEntry slot runs with the interrupt flag clear, and
//      the flag is put back afterwards, as IRET does.
// The board's chips, the 8259A pair and the four 16550A UARTs (uart16550.h),
// are on it from the first ResetMachine, which the program's start and
// every test make.
#pragma once

#include <stdint.h>

#include "platform/services.h"

namespace Host {

using PortReader = uint8_t (*)(uint16_t port);
using PortWriter = void (*)(uint16_t port, uint8_t value);

// Claims ports base .. base + count - 1. Unclaimed ports read 0xFF and
// swallow writes. A later claim of the same port wins.
void AttachPortDevice(uint16_t base, uint16_t count, PortReader read, PortWriter write);

// A device drives interrupt line 0..15 high, or low again; the 8259A pair
// (pic8259.h) takes the lines.
void RaiseIrq(uint8_t line);
void LowerIrq(uint8_t line);

// The board's idle wait, behind the time-slice release and the halt:
// sleeps until the keyboard or a line has input, a signal comes, or the
// next change of the clock that the door can see or the deadline it named
// (clock.h IdleTimeoutNs).
void IdleWait();

// The board looks outside, where its lines may have news, after every idle
// wait and at a checkpoint (host.h) that finds the coarse clock moved on
// since the last look; Looks counts the looks. The lines serve their
// descriptors only when it has moved on, so a port access costs no system
// call and no clock read, and the door's time reads and waits bound how
// late news is seen.
void LookOutside();
int Looks();

// The door waits for input as the board sees it: an idle wait, or the
// keyboard polled over and over with nothing else done between the polls
// (a loop that polls the keyboard and the receive ring, and finds both
// empty). Each such wait lets the lines hand over a key (uart16550.h
// DoorWaitsForInput). KeyboardFoundNoKey counts a poll that found none,
// DoorActed ends the count: a port access, a time read, a software
// interrupt, a key.
void KeyboardFoundNoKey();
void DoorActed();

// The delivery point; see above.
void ServiceMachine();

// True while an interrupt body runs (the main line is interrupted).
bool InInterrupt();
// The CPU interrupt flag.
bool InterruptsEnabled();

// The machine at power-on: the chips on the bus, vectors at their start
// values, interrupt flag set, no line raised, every chip and the screen
// reset, the clock not read yet.
void ResetMachine();

}  // namespace Host
