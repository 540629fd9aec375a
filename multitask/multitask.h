// Finding a multitasker and giving up time slices to it while idle.
#pragma once

#include <stdint.h>

// Probes DESQview, Windows in enhanced mode and OS/2, in that order; the kind
// found (1 to 4), or 0.
int16_t DetectMultitasker();
// The kind that DetectMultitasker found, 0 (none) at load: whether an idle
// pass gives its time slice to a multitasker, and through which release
// routine ReleaseTimeSlice gives it.
extern int16_t MultitaskerKind;
void ReleaseTimeSlice();

// Without a multitasker an idle pass halts the processor until the next
// interrupt, unless the setting KESTOR_IDLE=spin asks for the plain poll
// (for a machine where HLT misbehaves). ReadIdleSetting reads it at start-up.
extern bool IdleHalts;
void ReadIdleSetting();
// No multitasker found and the idle pass halting, as at the program's start.
void MultitaskReset();

// One idle pass of a wait that found nothing to do (a key wait, a send the
// caller holds): the time slice goes to the multitasker that start-up found,
// or without one the processor halts until the next interrupt, unless
// IdleHalts is off. On Linux both are the board's sleep.
void GiveUpIdleTime();
