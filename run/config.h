// The configuration file named on the command line, and the local logon.
#pragma once

#include "platform/str.h"

// Reads the configuration file, then performs the local logon (/L) or runs
// the drop-file reader of the BBS type. Ends the program after a message on
// any fault.
void ReadConfiguration();
