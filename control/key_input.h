// Waiting for a key from the caller or the local keyboard.
#pragma once

#include <stdint.h>

// The door's one way of waiting for a keystroke. Its watchdogs end the door
// instead of returning: three minutes without a key, the caller's time used
// up, or, for a remote caller, the carrier gone, at the start of the wait or
// at any pass of it.
uint8_t DoorGetKey();
// True when the key DoorGetKey returned last came from the local keyboard.
bool DoorLastKeyLocal();
// No key returned yet, as at the program's start.
void KeyInputReset();
// Reads a waiting local key; 0 when it was an extended key, already handled.
uint8_t ReadLocalKey();
