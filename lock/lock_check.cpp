#include "lock/lock_check.h"

#include "control/key_input.h"
#include "control/output.h"
#include "control/status_line.h"
#include "door/fatal.h"
#include "door/state.h"
#include "door/version.h"
#include "lock/lock_list.h"
#include "platform/program.h"
#include "platform/services.h"
#include "platform/textfile.h"
#include "run/run_log.h"
#include "screen/ansi_color.h"

namespace {

constexpr const char* kListFile = kLockListName;
constexpr const char* kMarkerFile = "KESTOR.USR";
constexpr const char* kDefaultExempt = "Kim Darvoz";
constexpr const char* kNobodyExempt = "-";
constexpr uint8_t kRuleLength = 51;

// The messages of the lock files the door could not use; each ends the door
// with the exit code that makes the batch file skip the real door, a marker
// fault only once a listed caller has seen the denial screen.
constexpr const char* kCannotRemoveMarker = "\xfe ERROR: Unable to remove KESTOR.USR!";
constexpr const char* kCannotCreateMarker = "\xfe ERROR: Unable to create KESTOR.USR!";
constexpr const char* kCannotReadList = "\xfe ERROR: Unable to read KESTOR.LST!";

// A marker from an earlier caller must never survive into this run. False
// when one is there and cannot be erased (read-only, or a directory of that
// name). A name that opens as nothing may still be there (on Linux a
// symbolic link to nowhere), so the erase is tried all the same.
bool RemoveStaleMarker() {
    int16_t handle;
    uint16_t error = FileOpen(kMarkerFile, FileMode::kRead, handle);
    if (error == DosError::kNone) FileClose(handle);
    uint16_t erased = FileErase(kMarkerFile);
    return erased == DosError::kNone || (error == DosError::kFileNotFound && erased == error);
}

// The marker is made anew where the stale one was removed: a name taken
// again since then is no marker of this run.
bool CreateMarker() {
    int16_t handle;
    if (FileCreateNew(kMarkerFile, handle) != DosError::kNone) return false;
    return FileClose(handle) == DosError::kNone;
}

// The caller looked up in the list, in a frame of its own: the list's
// buffer is off the stack again before the denial screen, whose key wait
// may open a chat and a DOS shell on top of it. Returns the error of the
// list's open (kFileNotFound when there is none) or of its reading.
[[gnu::noinline]] uint16_t LookUpCaller(bool& listed, LockReason& reason) {
    TextFile list;
    const uint16_t error = TextOpen(list, kListFile);
    if (error != DosError::kNone) return error;
    uint16_t line = 0;
    listed = FindEntry(Door.UserName, list, reason, line);
    return TextClose(list);
}

}  // namespace

// True when a name of this length can be the caller's: capitalising keeps
// the length.
static bool LengthCanMatch(uint8_t caller, uint8_t name, bool cut) {
    return cut ? caller >= name : caller == name;
}

// Only a name of a length that can match is compared, as most of a long
// list is passed over, and only the caller's entry is split. Capitalising
// changes nothing but the letter case of a to z, which the comparison does
// not see, so the name is compared as the line gives it.
bool EntryIsCaller(StrRef caller, StrRef line, uint8_t nameEnd, LockReason& reason) {
    const bool cut = nameEnd > LockName::Capacity();
    const uint8_t nameLength = cut ? LockName::Capacity() : nameEnd;
    if (!LengthCanMatch(caller.len, nameLength, cut)) return false;
    if (!EntryMatches(caller, StrRef(line.text, nameLength), cut)) return false;
    LockName name;
    reason.Clear();
    SplitLockLine(line, name, reason);
    return true;
}

// Each line is looked at where it lies in the list's buffer, its "=" found
// in the same pass as its line end, and the reader passes by itself the
// lines whose name is of a length that cannot be the caller's (a whole one
// of his length, or a cut one when he is as long as a cut name); none is
// copied but the caller's.
bool FindEntry(StrRef caller, TextFile& list, LockReason& reason, uint16_t& lineNumber) {
    constexpr uint8_t kCut = LockName::Capacity();
    const uint8_t lowest = caller.len <= kCut ? caller.len : kCut + 1;
    const uint8_t highest = caller.len < kCut ? caller.len : 255;
    for (lineNumber = 1;; ++lineNumber) {
        uint16_t passed = 0;
        const TextLine line =
            TextPeekLineMarkedIn(list, LockLine::Capacity(), '=', lowest, highest, passed);
        lineNumber = static_cast<uint16_t>(lineNumber + passed);
        const bool found = EntryIsCaller(caller, line.text, line.markAt, reason);
        TextPassLine(list);
        if (TextEof(list) || found) return found;
    }
}

void MakeShownReason(LockReason& reason) {
    if (reason.Empty() || StrEqual(reason, " ")) reason = "Unknown!";
    Capitalise(reason);
}

namespace {

void SetColourIf(bool callerHadAnsi, int16_t colour) {
    if (callerHadAnsi) DoorSetColor(colour, kBlack);
}

void WriteRule() {
    for (uint8_t i = 0; i < kRuleLength; ++i) DoorWrite("-");
    DoorWriteLn("");
}

void ShowDenial(bool callerHadAnsi, StrRef reason) {
    SetColourIf(callerHadAnsi, kLightBlue);
    WriteRule();
    SetColourIf(callerHadAnsi, kYellow);
    DoorWriteLn(" Kestor v" KESTOR_VERSION);
    DoorWriteLn(" A door lock by the Kestor team");
    SetColourIf(callerHadAnsi, kLightBlue);
    WriteRule();
    DoorWriteLn("");
    SetColourIf(callerHadAnsi, kYellow);
    String greeting = Door.UserName;
    greeting.Append(", ");
    DoorWrite(greeting);
    SetColourIf(callerHadAnsi, kLightRed);
    DoorWriteLn("You Have Been Denied Access To This Door.");
    SetColourIf(callerHadAnsi, kYellow);
    DoorWrite("Reason: ");
    SetColourIf(callerHadAnsi, kLightRed);
    DoorWriteLn(reason);
    DoorWriteLn("");
    DoorWriteLn("Please Discuss This Matter With Your SysOp!");
    SetColourIf(callerHadAnsi, kWhite);
    DoorWriteLn("");
    DoorWriteLn("");
    DoorWrite("< ENTER >");
    AnnounceActivity(DoorActivity::kDenialScreen);
    DoorGetKey();
    DoorWriteLn("");
}

}  // namespace

bool SplitLockLine(StrRef line, LockName& name, LockReason& reason) {
    const uint8_t i = StrFind(line, '=');
    name.Append(StrRef(line.text, i));
    if (i < line.len) reason.Append(StrRef(line.text + i + 1, line.len - i - 1));
    return i > name.len;
}

bool EntryMatches(StrRef caller, StrRef name, bool cut) {
    if (!cut) return StrEqualAnyCase(caller, name);
    return caller.len >= name.len && StrEqualAnyCase(StrRef(caller.text, name.len), name);
}

void CapitaliseBytes(char* text, uint8_t len) {
    if (len == 0) return;
    text[0] = static_cast<char>(UpperOf(static_cast<uint8_t>(text[0])));
    for (uint8_t i = 0; i < len;) {
        if (text[i] == ' ' && i + 1 < len) {
            text[i + 1] = static_cast<char>(UpperOf(static_cast<uint8_t>(text[i + 1])));
            i += 2;
        } else {
            ++i;
        }
    }
}

String ExemptName() {
    String name;
    GetEnv("KESTOR_EXEMPT", name);
    if (name.Empty()) return String(kDefaultExempt);
    if (StrEqual(name, kNobodyExempt)) name.Clear();
    return name;
}

bool IsExempt(StrRef caller) {
    const String exempt = ExemptName();
    return !exempt.Empty() && StrEqual(caller, exempt);
}

// The colours are set before the first clear, so that a terminal whose own
// background is light clears to the door's black as every later clear does.
void LockCheck() {
    DoorSetColor(kLightGrey, kBlack);
    DoorClearScreen();
    Door.DoorName = "- Kestor -";
    bool callerHadAnsi = Door.AnsiEnabled;
    Door.AnsiEnabled = true;

    if (IsExempt(Door.UserName)) ProgramEnd(0);

    if (!RemoveStaleMarker()) DoorFaultAtEnd(kCannotRemoveMarker);
    LockReason reason;
    bool listed = false;
    uint16_t error = LookUpCaller(listed, reason);
    if (error == DosError::kFileNotFound) ProgramEnd(0);
    // A list that is there but cannot be read is no list that passes
    // everyone; a caller found before the fault is denied all the same.
    if (!listed && error != DosError::kNone) DoorFatal(kCannotReadList);

    MakeShownReason(reason);
    if (listed) {
        LogDenial(reason);
        if (!CreateMarker()) DoorFaultAtEnd(kCannotCreateMarker);
        ShowDenial(callerHadAnsi, reason);
    }
    DoorClearScreen();
    ProgramEnd(0);
}
