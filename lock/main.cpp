#include "lock/lock_check.h"
#include "platform/program.h"
#include "run/startup.h"

// Start-up runs before the door program's first statement, as for every door.
void ProgramMain() {
    DoorStartup();
    LockCheck();
}
