// The sysop's check of a lock list by the door's own rules, before any
// caller meets it: every entry as the door compares it, warnings of entries
// that do not do what they seem to, and for a caller's name whether the
// door would lock him.
#pragma once

#include <stdint.h>

#include "platform/str.h"

// Where the check's lines go, one call a line, without its line end.
using CheckOutput = void (*)(StrRef line);

// Checks the list; with a caller, says whether the door would lock him.
// Returns the exit code: 0 without warnings, 1 with warnings or when the
// list cannot be read.
uint8_t CheckLockList(StrRef listName, StrRef caller, bool haveCaller, CheckOutput out);

// The check's lines on standard output, each with the system's line end.
void WriteCheckLine(StrRef line);
