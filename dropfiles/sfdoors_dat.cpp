/*
 * Fills Door from a text drop file read strictly front to back: a field is found only by how many
 * lines the reads and skips before it have used up. A changed count shifts what follows.
 */
#include "door/state.h"
#include "dropfiles/frame.h"
#include "dropfiles/readers.h"

static constexpr DropFile kSfdoorsDat = {"SFDOORS.DAT", kReadingFromFile, "!"};

// SFDOORS.DAT: the first 24 lines; port and speed are plain numbers.
void ReadSfdoorsDat() {
    TextFile file;
    OpenTextDropFile(file, kSfdoorsDat);
    SkipLines(file, 1);
    ReadNameLine(file, Door.UserName);  // 2
    Door.Alias = Door.UserName;
    SkipLines(file, 2);
    Door.BaudRate = TextReadNumber(file);   // 5
    Door.ComPort = ReadNumber16(file);      // 6
    Door.MinutesLeft = ReadNumber16(file);  // 7
    SkipLines(file, 2);
    Door.AnsiEnabled = ReadFlag(file, "TRUE");  // 10
    Door.SecurityLevel = ReadNumber16(file);    // 11
    SkipLines(file, 9);
    Door.ErrorCorrected = ReadFlag(file, "TRUE");  // 21
    SkipLines(file, 2);
    Door.NodeNumber = ReadNumber16(file);  // 24
    // Faults of the reads above are reported at this close, after Door has been filled.
    CloseTextDropFile(file, kSfdoorsDat);
}
