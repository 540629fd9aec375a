#include "door/state.h"
#include "dropfiles/frame.h"
#include "dropfiles/readers.h"

static constexpr DropFile kCallinfoBbs = {"CALLINFO.BBS", kReadingFromFile, "!"};

// The speeds of the codes 0 to 6; code 0 is 2400, not 300, and 5 is local.
static constexpr int32_t kSpeedOfCode[] = {2400, 300, 1200, 9600, 19200, 0, 38400};
static constexpr int32_t kCodeCount = sizeof kSpeedOfCode / sizeof kSpeedOfCode[0];
// The speed of a code outside the table (a board writes codes for lines
// faster than 38400 too) for a caller on a port.
static constexpr int32_t kUnknownCodeSpeed = 38400;

// The speed code line converted as a whole; text that does not convert is
// code 0. A code outside the table leaves BaudRate as it was; the caller's
// port decides later whether it is a remote caller.
static bool ReadSpeedCode(TextFile& file) {
    String line;
    TextReadLine(file, line);
    int32_t code;
    if (!ConvertNumber(line, code)) code = 0;
    if (code < 0 || code >= kCodeCount) return false;
    Door.BaudRate = kSpeedOfCode[code];
    return true;
}

// CALLINFO.BBS: the first 35 lines. A speed code outside the table with a
// port on line 29 is a remote caller at 38400 (the locked speed, when set,
// is what the port runs at all the same), not a local one who sees nothing.
void ReadCallinfoBbs() {
    TextFile file;
    OpenTextDropFile(file, kCallinfoBbs);
    ReadNameLine(file, Door.UserName);  // 1
    Door.Alias = Door.UserName;
    const bool knownSpeed = ReadSpeedCode(file);  // 2
    TextReadLine(file, Door.Location);            // 3
    Door.SecurityLevel = ReadNumber16(file);      // 4
    Door.MinutesLeft = ReadNumber16(file);        // 5
    Door.AnsiEnabled = ReadFlag(file, "COLOR");   // 6
    SkipLines(file, 10);
    TextReadLine(file, Door.PhoneNumber);  // 17
    SkipLines(file, 11);
    Door.ComPort = ReadPortFromText(file);  // 29
    if (!knownSpeed && Door.ComPort != 0) Door.BaudRate = kUnknownCodeSpeed;
    SkipLines(file, 3);
    Door.ErrorCorrected = !ReadFlag(file, "Normal Connection");  // 33
    SkipLines(file, 1);
    Door.NodeNumber = ReadNumber16(file);  // 35
    CloseTextDropFile(file, kCallinfoBbs);
}
