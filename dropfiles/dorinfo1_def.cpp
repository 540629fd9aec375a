/*
 * Fills the caller record from DORINFO1.DEF in line order, building the full name from two lines
 * before it is copied to the alias.
 */
#include "door/state.h"
#include "dropfiles/frame.h"
#include "dropfiles/readers.h"

static constexpr DropFile kDorinfo1Def = {"DORINFO1.DEF", kReadingFromFile, ""};

// DORINFO1.DEF: the first 12 lines; the caller name is lines 7 and 8 joined
// with one blank, whatever they hold.
void ReadDorinfo1Def() {
    TextFile file;
    OpenTextDropFile(file, kDorinfo1Def);
    SkipLines(file, 3);
    Door.ComPort = ReadPortFromText(file);  // 4
    Door.BaudRate = TextReadNumber(file);   // 5
    SkipLines(file, 1);
    ReadNameLine(file, Door.UserName);  // 7
    String lastName;
    ReadNameLine(file, lastName);  // 8
    Door.UserName.Append(' ');
    Door.UserName.Append(lastName);
    // Copied only after the join, so that the alias holds both names.
    Door.Alias = Door.UserName;
    TextReadLine(file, Door.Location);        // 9
    Door.AnsiEnabled = ReadFlag(file, "1");   // 10
    Door.SecurityLevel = ReadNumber16(file);  // 11
    Door.MinutesLeft = ReadNumber16(file);    // 12
    CloseTextDropFile(file, kDorinfo1Def);
}
