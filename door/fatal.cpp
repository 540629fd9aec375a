#include "door/fatal.h"

#include "door/state.h"
#include "platform/program.h"
#include "platform/services.h"
#include "platform/textwin.h"

void DoorFatal(StrRef text) {
    DoorFatal(text, StrRef());
}

// The detail goes on a line of its own on the local screen, and after the
// message, past a blank, where the system keeps such messages.
void DoorFatal(StrRef text, StrRef detail) {
    TextWrite("\a\a");
    TextWriteLn(text);
    String whole = text;
    if (detail.len > 0) {
        TextWriteLn(detail);
        whole.Append(' ');
        whole.Append(detail.len >= 2 && detail.text[0] == '\xfe'
                         ? StrRef(detail.text + 2, detail.len - 2)
                         : detail);
    }
    ReportFault(whole);
    ProgramEnd(kExitFault);
}

void DoorFaultAtEnd(const char* text) {
    if (Door.PendingFault == nullptr) Door.PendingFault = text;
}
