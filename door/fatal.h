// The end of the door at a fault before it talks to the caller: start-up,
// the configuration file and the drop-file readers all end this way.
#pragma once

#include <stdint.h>

#include "platform/str.h"

// The exit code of an end at a file the door could not use (the
// configuration, the drop file, the lock list or the marker), so that the
// batch file can skip the real door; every other end is 0.
constexpr uint8_t kExitFileFault = 1;

// Two bells, then the text on the local screen only, then a line end, then
// the end of the program with the exit code. At a file fault the text also
// goes to the system's log of faults (standard error on Linux).
[[noreturn]] void DoorFatal(StrRef text, uint8_t code = 0);

// Keeps the message of a file fault that must not end the door at once (a
// listed caller is still shown the denial screen): whichever way the program
// then ends, its shutdown ends it with DoorFatal(text, kExitFileFault). The
// first fault kept is the one shown.
void DoorFaultAtEnd(const char* text);
