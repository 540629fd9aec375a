// The end of the door at a fault before it talks to the caller: start-up,
// the configuration file and the drop-file readers all end this way.
#pragma once

#include <stdint.h>

#include "platform/str.h"

// The exit code of an end at a fault that keeps the door from checking its
// caller (the command line, the configuration, the drop file, the lock list
// or the marker), so that the batch file skips the real door; every other
// end is 0.
constexpr uint8_t kExitFault = 1;

// Two bells, then the text on the local screen, then a line end, then the
// end of the program with exit code kExitFault. The text also goes to the
// system's log of faults (standard error on Linux).
[[noreturn]] void DoorFatal(StrRef text);
// The same with a second line under the text (such as what the door would
// have taken instead).
[[noreturn]] void DoorFatal(StrRef text, StrRef detail);

// The message of the fault that ends the program with kExitFault: the
// door's own (DoorFatal, without the square it begins with on the screen)
// or the platform's; empty when there was none.
StrRef DoorFaultText();
// A message without the square and blank that begin it on the local screen.
StrRef WithoutSquare(StrRef text);

// Keeps the message of a file fault that must not end the door at once (a
// listed caller is still shown the denial screen): whichever way the program
// then ends, its shutdown ends it with DoorFatal(text). The
// first fault kept is the one shown.
void DoorFaultAtEnd(const char* text);
