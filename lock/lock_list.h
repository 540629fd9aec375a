// The sysop's lock list KESTOR.LST: one entry a line, name=reason.
#pragma once

#include "platform/str.h"

using LockLine = Str<101>;
using LockName = Str<30>;
using LockReason = Str<70>;

// Everything before the first "=" is the name, spaces included; everything
// after it is the reason. A line without "=" is a name alone.
void SplitLockLine(StrRef line, LockName& name, LockReason& reason);

// Upper-cases the first character and every character that follows a blank;
// the character just upper-cased is not itself examined. Nothing is ever
// lower-cased.
void CapitaliseBytes(char* text, uint8_t len);
template <uint8_t Max>
void Capitalise(Str<Max>& text) {
    CapitaliseBytes(text.text, text.len);
}
