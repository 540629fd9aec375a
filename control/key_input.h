// Waiting for a key from the caller or the local keyboard.
#pragma once

#include <stdint.h>

// The door's one way of waiting for a keystroke.
uint8_t DoorGetKey();
// Reads a waiting local key; 0 when it was an extended key, already handled.
uint8_t ReadLocalKey();
