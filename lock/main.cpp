#include "door/startup.h"
#include "lock/lock_check.h"
#include "platform/program.h"

// Start-up runs before the door program's first statement, as for every door.
void ProgramMain() {
    DoorStartup();
    LockCheck();
}
