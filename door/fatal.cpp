#include "door/fatal.h"

#include "platform/program.h"
#include "platform/services.h"
#include "platform/textwin.h"

namespace {

void ShowFatal(StrRef text) {
    TextWrite("\a\a");
    TextWriteLn(text);
}

}  // namespace

void DoorFatal(StrRef text) {
    ShowFatal(text);
    ProgramEnd(0);
}

void DoorFileFatal(StrRef text) {
    ShowFatal(text);
    ReportFault(text);
    ProgramEnd(kExitFileFault);
}
