#include "door/state.h"
#include "dropfiles/frame.h"
#include "dropfiles/readers.h"
#include "platform/services.h"

static constexpr DropFile kDoor32Sys = {"DOOR32.SYS", kReadingFromFile, "!"};

namespace {

// Line 1: how the BBS hands the caller over. Any other value is local.
constexpr int32_t kCommSerial = 1;
constexpr int32_t kCommTelnet = 2;
// Line 10: the emulation; 0 is plain ASCII, every other one shows ANSI.
constexpr int16_t kEmulationAscii = 0;

}  // namespace

// DOOR32.SYS: the first 11 lines. The caller is matched by his real name
// (line 6); the alias of line 7 is his handle on the BBS. The handle of
// line 2 and the speed of line 3 count only for a serial or telnet caller,
// whose port the platform takes from the handle once the file is closed.
void ReadDoor32Sys() {
    TextFile file;
    OpenTextDropFile(file, kDoor32Sys);
    int32_t comm = TextReadNumber(file);  // 1
    bool remote = comm == kCommSerial || comm == kCommTelnet;
    int32_t handle = kNoHandle;
    if (remote) {
        handle = ReadNumberLine(file, kNoHandle);  // 2
        Door.BaudRate = TextReadNumber(file);      // 3
    } else {
        Door.BaudRate = 0;
        SkipLines(file, 2);
    }
    SkipLines(file, 2);
    ReadNameLine(file, Door.UserName);                         // 6
    TextReadLine(file, Door.Alias);                            // 7
    Door.SecurityLevel = ReadNumber16(file);                   // 8
    Door.MinutesLeft = ReadNumber16(file);                     // 9
    Door.AnsiEnabled = ReadNumber16(file) != kEmulationAscii;  // 10
    Door.NodeNumber = ReadNumber16(file);                      // 11
    CloseTextDropFile(file, kDoor32Sys);
    Door.ComPort = remote ? HandedOverPort(comm == kCommTelnet, handle) : 0;
}
