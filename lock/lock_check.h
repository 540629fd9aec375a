// The door program's own work after start-up: the caller looked up in the
// lock list, and for a listed caller the marker file and the denial screen.
#pragma once

#include "platform/str.h"

// The caller name that passes every lock: KESTOR_EXEMPT, the built-in
// default when it is unset, nobody when it is "-".
String ExemptName();
// True when the caller has the exempt name (exactly), who is never locked.
bool IsExempt(StrRef caller);

// The lock check and the denial screen; ends the program.
void LockCheck();
