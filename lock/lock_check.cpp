#include "lock/lock_check.h"

#include "control/key_input.h"
#include "door/output.h"
#include "door/state.h"
#include "door/version.h"
#include "lock/lock_list.h"
#include "platform/program.h"
#include "platform/services.h"
#include "platform/textfile.h"
#include "screen/ansi_color.h"

namespace {

constexpr const char* kListFile = "KESTOR.LST";
constexpr const char* kMarkerFile = "KESTOR.USR";
constexpr const char* kDefaultExempt = "Kim Darvoz";
constexpr const char* kNobodyExempt = "-";
constexpr uint8_t kRuleLength = 51;

// A marker from an earlier caller must never survive into this run.
void RemoveStaleMarker() {
    int16_t handle;
    uint16_t error = FileOpen(kMarkerFile, FileMode::kRead, handle);
    if (error == DosError::kFileNotFound) return;
    if (error == DosError::kNone) FileClose(handle);
    FileErase(kMarkerFile);
}

void CreateMarker() {
    int16_t handle;
    if (FileCreate(kMarkerFile, handle) == DosError::kNone) FileClose(handle);
}

// Reads the list up to the caller's entry or its end. Leaves name and reason
// of the last line examined.
void FindEntry(TextFile& list, LockName& name, LockReason& reason) {
    for (;;) {
        LockLine line;
        TextReadLine(list, line);
        name.Clear();
        reason.Clear();
        SplitLockLine(line, name, reason);
        Capitalise(name);
        if (TextEof(list) || StrEqual(Door.UserName, name)) return;
    }
}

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
    DoorGetKey();
    DoorWriteLn("");
}

}  // namespace

void SplitLockLine(StrRef line, LockName& name, LockReason& reason) {
    uint8_t i = 0;
    for (; i < line.len && line.text[i] != '='; ++i) name.Append(line.text[i]);
    if (i < line.len) reason.Append(StrRef(line.text + i + 1, line.len - i - 1));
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

void LockCheck() {
    DoorClearScreen();
    Door.DoorName = "- Kestor -";
    bool callerHadAnsi = Door.AnsiEnabled;
    Door.AnsiEnabled = true;

    String exempt = ExemptName();
    if (!exempt.Empty() && StrEqual(Door.UserName, exempt)) ProgramEnd(0);

    RemoveStaleMarker();
    TextFile list;
    if (TextOpen(list, kListFile) == DosError::kFileNotFound) ProgramEnd(0);
    LockName name;
    LockReason reason;
    FindEntry(list, name, reason);
    TextClose(list);

    if (reason.Empty() || StrEqual(reason, " ")) reason = "Unknown!";
    Capitalise(reason);
    if (StrEqual(Door.UserName, name)) {
        CreateMarker();
        ShowDenial(callerHadAnsi, reason);
    }
    DoorClearScreen();
    ProgramEnd(0);
}
