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
        whole.Append(WithoutSquare(detail));
    }
    // The shutdown runs inside ProgramEnd, while whole is still there.
    Door.FaultText = WithoutSquare(whole);
    ReportFault(whole);
    ProgramEnd(kExitFault);
}

void DoorFaultAtEnd(const char* text) {
    // Only the pointer is kept, so the text must stay valid until then.
    if (Door.PendingFault == nullptr) Door.PendingFault = text;
}

StrRef DoorFaultText() {
    return Door.FaultText.len > 0 ? Door.FaultText : PlatformFault();
}

StrRef WithoutSquare(StrRef text) {
    return text.len >= 2 && text.text[0] == '\xfe' ? StrRef(text.text + 2, text.len - 2) : text;
}
