// The log of what the lock did, KESTOR.LOG beside the lock list: one line
// for each run that denied its caller or ended at a fault (exit code
// kExitFault), with the date and time, the node, the caller's name as the
// drop file gives it and the reason shown or the fault's message. A caller
// who passes leaves nothing. KESTOR_LOG names another file, or "off" none.
#pragma once

#include <stdint.h>

#include "platform/str.h"

// The caller is denied with this reason, as the denial screen shows it; the
// text must last until the program ends.
void LogDenial(StrRef reason);

// Called by the shutdown: adds the run's line to the log when the run
// denied its caller or ends with exitCode kExitFault (or pendingFault,
// which the shutdown is about to end it with). A log that cannot be written
// changes nothing else: it is said on the local screen and to the system's
// warnings.
void WriteRunLog(uint8_t exitCode, const char* pendingFault);
