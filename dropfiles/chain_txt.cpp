#include "door/state.h"
#include "dropfiles/frame.h"
#include "dropfiles/readers.h"

static constexpr DropFile kChainTxt = {"CHAIN.TXT", kReadingFromFile, "!"};

constexpr int32_t kSecondsPerMinute = 60;

// CHAIN.TXT: the first 21 lines; the time left is given in seconds, divided
// in 32 bits and only then saturated to the 16-bit field.
void ReadChainTxt() {
    TextFile file;
    OpenTextDropFile(file, kChainTxt);
    SkipLines(file, 1);
    TextReadLine(file, Door.Alias);     // 2
    ReadNameLine(file, Door.UserName);  // 3
    SkipLines(file, 7);
    Door.SecurityLevel = ReadNumber16(file);  // 11
    SkipLines(file, 2);
    Door.AnsiEnabled = ReadFlag(file, "1");  // 14
    SkipLines(file, 1);
    Door.MinutesLeft = Saturate16(TextReadNumber(file) / kSecondsPerMinute);  // 16
    SkipLines(file, 3);
    Door.BaudRate = TextReadNumber(file);  // 20
    Door.ComPort = ReadNumber16(file);     // 21
    CloseTextDropFile(file, kChainTxt);
}
