// The configuration file named on the command line, and the local logon.
#pragma once

#include "platform/str.h"

// Reads the configuration file, then performs the local logon (/L) or runs
// the drop-file reader of the BBS type. Ends the program after a message on
// any fault.
void ReadConfiguration();

// A copy of text with a to z upper-cased; every other byte unchanged.
String UpperCase(StrRef text);

// Two bells, then the text on the local screen only, then a line end, then
// the end of the program with exit code 0.
[[noreturn]] void DoorFatal(StrRef text);
