#include "door/state.h"
#include "dropfiles/frame.h"
#include "dropfiles/readers.h"
#include "platform/services.h"

static constexpr DropFile kDoor32Sys = {"DOOR32.SYS", kReadingFromFile, "!"};

namespace {

// Line 1: how the BBS hands the caller over. Any other value is local.
constexpr int32_t kCommLocal = 0;
constexpr int32_t kCommSerial = 1;
constexpr int32_t kCommTelnet = 2;
// Line 3 left blank for a remote caller: a telnet line has no speed of its
// own, and 0 would make the door local.
constexpr int32_t kRemoteSpeed = 38400;
// Line 10: the emulation; 0 is plain ASCII, every other one shows ANSI.
constexpr int32_t kEmulationAscii = 0;

// A number line for a 16-bit field; a blank line keeps the field as it is.
void ReadNumberLine16(TextFile& file, int16_t& field) {
    field = Saturate16(ReadNumberLine(file, field));
}

}  // namespace

// DOOR32.SYS: the first 11 lines, each field from its own line, so that a
// blank line gives its field's default and moves no other field. The caller
// is matched by his real name (line 6); the alias of line 7 is his handle on
// the BBS. The handle of line 2 and the speed of line 3 count only for a
// serial or telnet caller, whose port the platform takes from the handle
// once the file is closed, and for a caller of comm type 0 whom the platform
// puts on a line all the same (a board that runs its doors on standard
// input and output writes 0); such a board's speed of 0 is no local caller.
void ReadDoor32Sys() {
    TextFile file;
    OpenTextDropFile(file, kDoor32Sys);
    int32_t comm = ReadNumberLine(file, kCommLocal);  // 1
    bool handedOver = comm == kCommSerial || comm == kCommTelnet;
    int16_t linePort = comm == kCommLocal ? LocalCallerPort() : 0;
    int32_t handle = kNoHandle;
    if (handedOver || linePort != 0) {
        handle = ReadNumberLine(file, kNoHandle);            // 2
        Door.BaudRate = ReadNumberLine(file, kRemoteSpeed);  // 3
        if (linePort != 0 && Door.BaudRate <= 0) Door.BaudRate = kRemoteSpeed;
    } else {
        Door.BaudRate = 0;
        SkipLines(file, 2);
    }
    SkipLines(file, 2);
    ReadNameLine(file, Door.UserName);           // 6
    TextReadLine(file, Door.Alias);              // 7
    ReadNumberLine16(file, Door.SecurityLevel);  // 8
    ReadNumberLine16(file, Door.MinutesLeft);    // 9
    Door.AnsiEnabled =
        ReadNumberLine(file, Door.AnsiEnabled ? 1 : kEmulationAscii) != kEmulationAscii;  // 10
    ReadNumberLine16(file, Door.NodeNumber);                                              // 11
    CloseTextDropFile(file, kDoor32Sys);
    Door.ComPort = handedOver ? HandedOverPort(comm == kCommTelnet, handle) : linePort;
}
