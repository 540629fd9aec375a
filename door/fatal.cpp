#include "door/fatal.h"

#include "platform/program.h"
#include "platform/textwin.h"

void DoorFatal(StrRef text) {
    TextWrite("\a\a");
    TextWriteLn(text);
    ProgramEnd(0);
}
