// KCHECK.COM: the check of a lock list at the DOS prompt, by the door's own
// code, in a program of its own so that KESTOR.COM stays small beside a DOS
// shell. KCHECK [LIST [NAME]]: the list is KESTOR.LST when none is given,
// and the name is the rest of the line, blanks between its words kept.
#include "lock/list_check.h"
#include "lock/lock_list.h"
#include "platform/program.h"
#include "platform/services.h"

void ProgramMain() {
    const StrRef list = ArgCount() >= 1 ? ArgText(1) : StrRef(kLockListName);
    ProgramEnd(CheckLockList(list, ArgTail(2), ArgCount() >= 2, WriteCheckLine));
}
