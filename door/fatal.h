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
// the end of the program with exit code 0.
[[noreturn]] void DoorFatal(StrRef text);

// The same for a file the door could not use: the text also goes to the
// system's log of faults (standard error on Linux), and the exit code is
// kExitFileFault.
[[noreturn]] void DoorFileFatal(StrRef text);
