// Finding a multitasker and giving up time slices to it while idle.
#pragma once

#include <stdint.h>

// Probes DESQview, Windows in enhanced mode and OS/2, in that order; the kind
// found (1 to 4), or 0.
int16_t DetectMultitasker();
// The kind whose release routine ReleaseTimeSlice runs; 0 at load.
extern int16_t MultitaskerKind;
void ReleaseTimeSlice();
