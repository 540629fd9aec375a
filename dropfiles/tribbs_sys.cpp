/*
 * Fills Door from a text drop file in one forward pass, so the order and the counts of the skips
 * alone decide which line reaches which field.
 */
#include "door/state.h"
#include "dropfiles/frame.h"
#include "dropfiles/readers.h"

static constexpr DropFile kTribbsSys = {"TRIBBS.SYS", kReadingFromFile, "!"};

// TRIBBS.SYS: the first 19 lines; the alias has a line of its own.
void ReadTribbsSys() {
    TextFile file;
    OpenTextDropFile(file, kTribbsSys);
    SkipLines(file, 1);
    ReadNameLine(file, Door.UserName);  // 2
    SkipLines(file, 1);
    Door.SecurityLevel = ReadNumber16(file);  // 4
    SkipLines(file, 1);
    Door.AnsiEnabled = ReadFlag(file, "Y");  // 6
    Door.MinutesLeft = ReadNumber16(file);   // 7
    SkipLines(file, 3);
    Door.NodeNumber = ReadNumber16(file);  // 11
    Door.ComPort = ReadNumber16(file);     // 12
    Door.BaudRate = TextReadNumber(file);  // 13
    SkipLines(file, 2);
    Door.ErrorCorrected = ReadFlag(file, "Y");  // 16
    SkipLines(file, 2);
    TextReadLine(file, Door.Alias);  // 19
    CloseTextDropFile(file, kTribbsSys);
}
