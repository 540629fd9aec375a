/*
 * Ends the run with a message at once, or keeps the first one until shutdown.
 */
#include "door/fatal.h"

#include "door/state.h"
#include "platform/program.h"
#include "platform/services.h"
#include "platform/textwin.h"

void DoorFatal(StrRef text) {
    TextWrite("\a\a");
    TextWriteLn(text);
    ReportFault(text);
    ProgramEnd(kExitFault);
}

void DoorFaultAtEnd(const char* text) {
    // Only the pointer is kept, so the text must stay valid until then.
    if (Door.PendingFault == nullptr) Door.PendingFault = text;
}
