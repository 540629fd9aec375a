#include "multitask/multitask.h"

// Placeholder until multitasker support lands: none is ever found.
int16_t DetectMultitasker() { return 0; }
void ReleaseTimeSlice() {}
