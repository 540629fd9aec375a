/*
 * Fills the caller record from DOOR.SYS by line position, from top to bottom. Reads and skips
 * together account for the lines passed, so a wrong count shifts the fields after it.
 */
#include "door/state.h"
#include "dropfiles/frame.h"
#include "dropfiles/readers.h"

static constexpr DropFile kDoorSys = {"DOOR.SYS", "\xfe ERROR: Could not read from file: ", ""};

// DOOR.SYS: the first 38 lines; the speed is read only when a port is named.
void ReadDoorSys() {
    TextFile file;
    OpenTextDropFile(file, kDoorSys);
    Door.ComPort = ReadPortFromText(file);  // 1
    if (Door.ComPort != 0) {
        Door.BaudRate = TextReadNumber(file);  // 2
    } else {
        Door.BaudRate = 0;
        SkipLines(file, 1);
    }
    SkipLines(file, 1);
    Door.NodeNumber = ReadNumber16(file);  // 4
    SkipLines(file, 5);
    ReadNameLine(file, Door.UserName);     // 10
    TextReadLine(file, Door.Location);     // 11
    TextReadLine(file, Door.PhoneNumber);  // 12
    SkipLines(file, 2);
    Door.SecurityLevel = ReadNumber16(file);  // 15
    SkipLines(file, 3);
    Door.MinutesLeft = ReadNumber16(file);    // 19
    Door.AnsiEnabled = ReadFlag(file, "GR");  // 20
    SkipLines(file, 15);
    TextReadLine(file, Door.Alias);  // 36
    SkipLines(file, 1);
    Door.ErrorCorrected = ReadFlag(file, "Y");  // 38
    CloseTextDropFile(file, kDoorSys);
}
