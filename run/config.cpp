#include "run/config.h"

#include "door/fatal.h"
#include "door/state.h"
#include "dropfiles/readers.h"
#include "platform/program.h"
#include "platform/services.h"
#include "platform/textfile.h"
#include "platform/textwin.h"

namespace {

// The BBS type keywords, tested in this order.
struct BbsType {
    const char* keyword;
    void (*reader)();
};

constexpr BbsType kBbsTypes[] = {
    {"GAP", ReadDoorSys},      {"PCB", ReadPcboardSys},   {"SF", ReadSfdoorsDat},
    {"RBBS", ReadDorinfo1Def}, {"WC", ReadCallinfoBbs},   {"TRIBBS", ReadTribbsSys},
    {"WWIV", ReadChainTxt},    {"DOOR32", ReadDoor32Sys},
};

// The configuration file name quoted in a message, as typed.
[[noreturn]] void ConfigFatal(StrRef before, StrRef name, StrRef after) {
    String text = before;
    text.Append(name);
    text.Append(after);
    DoorFatal(text);
}

void LocalLogon() {
    TextWriteLn("\xfe Local Logon");
    do {
        TextWrite("\xfe Please enter your name: ");
        TextReadLine(Door.UserName);
    } while (Door.UserName.Empty());
}

}  // namespace

void ReadConfiguration() {
    if (ArgCount() < 1) DoorFatal("\xfe ERROR: Config file name not specified on command line!");
    StrRef name = ArgText(1);
    if (StrEqual(name, "/?")) {
        TextWriteLn("Usage: KESTOR.COM config-file [/L | irq]");
        ProgramEnd(0);
    }

    TextFile file;
    if (TextOpen(file, name) != DosError::kNone) {
        ConfigFatal("\xfe ERROR: Unable to open file '", name, "'!");
    }
    String bbsType;
    String unused;
    TextReadLine(file, bbsType);
    TextReadLine(file, Door.DropFilePath);
    TextReadLine(file, unused);
    TextReadLine(file, unused);
    Door.LockedBaud = TextReadNumber(file);
    if (TextClose(file) != DosError::kNone) {
        ConfigFatal("\xfe Error in configuration file '", name, "'!");
    }

    if (ArgCount() >= 2 && StrEqual(UpperCase(ArgText(2)), "/L")) {
        LocalLogon();
        return;
    }

    if (Door.DropFilePath.Empty() || Door.DropFilePath.text[Door.DropFilePath.len - 1] != '\\') {
        Door.DropFilePath.Append('\\');
    }

    String upperType = UpperCase(bbsType);
    const BbsType* chosen = nullptr;
    for (const BbsType& type : kBbsTypes) {
        if (StrEqual(upperType, type.keyword)) {
            chosen = &type;
            break;
        }
    }
    if (chosen == nullptr) {
        String text("\xfe Error in configuration--invalid BBS type '");
        text.Append(upperType);
        text.Append("'!");
        String valid("\xfe Valid BBS types:");
        for (const BbsType& type : kBbsTypes) {
            valid.Append(' ');
            valid.Append(type.keyword);
        }
        DoorFatal(text, valid);
    }
    chosen->reader();

    if (Door.LockedBaud != 0) {
        TextWrite("\xfe Serial port locked at: ");
        TextWriteNumber(Door.LockedBaud, 0);
        TextWriteLn("");
    }
}
