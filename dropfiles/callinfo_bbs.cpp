#include "door/state.h"
#include "dropfiles/frame.h"
#include "dropfiles/readers.h"

static constexpr DropFile kCallinfoBbs = {"CALLINFO.BBS", kReadingFromFile, "!"};

// The speeds of the codes 0 to 5; code 0 is 2400, not 300.
static constexpr int32_t kSpeedOfCode[] = {2400, 300, 1200, 9600, 19200, 0};

// The speed code line converted as a whole; text that does not convert is
// code 0, and a code without a speed leaves BaudRate as it was.
static void ReadSpeedCode(TextFile& file) {
    String line;
    TextReadLine(file, line);
    int32_t code;
    if (!ConvertNumber(line, code)) code = 0;
    if (code >= 0 && code < static_cast<int32_t>(sizeof kSpeedOfCode / sizeof kSpeedOfCode[0])) {
        Door.BaudRate = kSpeedOfCode[code];
    }
}

// CALLINFO.BBS: the first 35 lines.
void ReadCallinfoBbs() {
    TextFile file;
    OpenTextDropFile(file, kCallinfoBbs);
    ReadNameLine(file, Door.UserName);  // 1
    Door.Alias = Door.UserName;
    ReadSpeedCode(file);                         // 2
    TextReadLine(file, Door.Location);           // 3
    Door.SecurityLevel = ReadNumber16(file);     // 4
    Door.MinutesLeft = ReadNumber16(file);       // 5
    Door.AnsiEnabled = ReadFlag(file, "COLOR");  // 6
    SkipLines(file, 10);
    TextReadLine(file, Door.PhoneNumber);  // 17
    SkipLines(file, 11);
    Door.ComPort = ReadPortFromText(file);  // 29
    SkipLines(file, 3);
    Door.ErrorCorrected = !ReadFlag(file, "Normal Connection");  // 33
    SkipLines(file, 1);
    Door.NodeNumber = ReadNumber16(file);  // 35
    CloseTextDropFile(file, kCallinfoBbs);
}
