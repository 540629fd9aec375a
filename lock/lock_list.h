// The sysop's lock list KESTOR.LST: one entry a line, name=reason.
#pragma once

#include "platform/str.h"
#include "platform/textfile.h"

// The list's name, in the current directory.
constexpr const char* kLockListName = "KESTOR.LST";

using LockLine = Str<101>;
using LockName = Str<30>;
using LockReason = Str<70>;

// Everything before the first "=" is the name, spaces included; everything
// after it is the reason. A line without "=" is a name alone. True when the
// name was longer than a LockName and kept its first characters only.
bool SplitLockLine(StrRef line, LockName& name, LockReason& reason);

// True when the caller's name is the capitalised entry name in any letter
// case (boards write names in capitals, or as the caller typed them): the
// whole name, or for a name that was cut, the caller's name begins with it
// (so that a sysop's long entry still locks the caller whose name it is).
bool EntryMatches(StrRef caller, StrRef name, bool cut);

// Upper-cases the first character and every character that follows a blank;
// the character just upper-cased is not itself examined. Nothing is ever
// lower-cased.
void CapitaliseBytes(char* text, uint8_t len);
template <uint8_t Max>
void Capitalise(Str<Max>& text) {
    CapitaliseBytes(text.text, text.len);
}

// True when the list line, whose first "=" is at nameEnd (its length when
// it has none), is the entry of the caller, whose reason it then leaves as
// the line gives it.
bool EntryIsCaller(StrRef caller, StrRef line, uint8_t nameEnd, LockReason& reason);

// The lock decision: reads the list up to the caller's entry or its end.
// True when the entry was found; lineNumber is then its line (counted from
// 1) and reason its reason as the line gives it.
bool FindEntry(StrRef caller, TextFile& list, LockReason& reason, uint16_t& lineNumber);

// The reason as the denial screen shows it: "Unknown!" for an empty one or
// a single blank, then capitalised.
void MakeShownReason(LockReason& reason);
