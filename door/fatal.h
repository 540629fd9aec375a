// The end of the door at a fault before it talks to the caller: start-up,
// the configuration file and the drop-file readers all end this way.
#pragma once

#include "platform/str.h"

// Two bells, then the text on the local screen only, then a line end, then
// the end of the program with exit code 0.
[[noreturn]] void DoorFatal(StrRef text);
