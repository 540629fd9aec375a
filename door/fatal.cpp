#include "door/fatal.h"

#include "door/state.h"
#include "platform/program.h"
#include "platform/services.h"
#include "platform/textwin.h"

void DoorFatal(StrRef text, uint8_t code) {
    TextWrite("\a\a");
    TextWriteLn(text);
    if (code == kExitFileFault) ReportFault(text);
    ProgramEnd(code);
}

void DoorFaultAtEnd(const char* text) {
    if (Door.PendingFault == nullptr) Door.PendingFault = text;
}
