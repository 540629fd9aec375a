// DORINFO1.DEF: the line table, the joined caller name, the port from text,
// the graphics flag, a file that ends early and a speed line that is no
// number.
#include "dropfile_run.h"
#include "dropfiles/readers.h"

namespace {

// Feeds ReadDorinfo1Def a 13-line sample, of which it takes 12, and variants with one or two lines
// changed or the end cut off. One table holds the cases, each with the Door fields it expects and
// the report, or nullptr for none. The caller's name comes from two lines and goes into both
// UserName and Alias.
const std::vector<std::string> kDorinfo = {
    "KESTOR BBS",       // 1
    "SYSOP",            // 2
    "NAME",             // 3
    "COM1",             // 4 port
    "2400 BAUD,N,8,1",  // 5 speed
    "0",                // 6
    "JOHN",             // 7 first name
    "SMITH",            // 8 last name
    "SPRINGFIELD, IL",  // 9 location
    "1",                // 10 graphics
    "50",               // 11 security
    "45",               // 12 minutes
    "-1",               // 13, not read
};

// The speed must end at a blank: "2400 BAUD,N,8,1" gives 2400, but "9600,N,8,1" is no number and
// ends the reader with the port already set. The name is joined as first name, blank, last name
// even when parts are missing, so a file without names leaves a single blank, not an empty string.
// 254 letters and the joining blank fill the 255 characters, and "BC" is lost. The port is taken
// before the speed and does not decide whether the speed is read: "COM0" with "0" gives 0 for
// both, and "CO" gives port 0 but keeps 2400.
TEST(ReadDorinfo1Def, FillsTheFieldsOfItsTable) {
    RunDropTable(
        ReadDorinfo1Def,
        {
            {"a typical file",
             {{"DORINFO1.DEF", Lines(kDorinfo)}},
             {"ComPort=1", "BaudRate=2400", "UserName=JOHN SMITH", "Alias=JOHN SMITH",
              "Location=SPRINGFIELD, IL", "AnsiEnabled=true", "SecurityLevel=50", "MinutesLeft=45",
              "PhoneNumber=", "ErrorCorrected=false", "NodeNumber=1"},
             nullptr},
            {"the speed is read whatever the port",
             {{"DORINFO1.DEF", Lines(With(kDorinfo, {{4, "COM0"}, {5, "0"}}))}},
             {"ComPort=0", "BaudRate=0"},
             nullptr},
            {"an empty last name leaves a trailing blank",
             {{"DORINFO1.DEF", Lines(With(kDorinfo, {{7, "SYSOP"}, {8, ""}}))}},
             {"UserName=SYSOP ", "Alias=SYSOP "},
             nullptr},
            {"the joined name is cut at 255 characters",
             {{"DORINFO1.DEF", Lines(With(kDorinfo, {{7, std::string(254, 'A')}, {8, "BC"}}))}},
             {"UserName=" + std::string(254, 'A') + " "},
             nullptr},
            {"graphics 2 is not 1",
             {{"DORINFO1.DEF", Lines(With(kDorinfo, {{10, "2"}}))}},
             {"AnsiEnabled=false"},
             nullptr},
            {"graphics 0",
             {{"DORINFO1.DEF", Lines(With(kDorinfo, {{10, "0"}}))}},
             {"AnsiEnabled=false"},
             nullptr},
            {"a short port line",
             {{"DORINFO1.DEF", Lines(With(kDorinfo, {{4, "CO"}}))}},
             {"ComPort=0", "BaudRate=2400"},
             nullptr},
            {"a file that ends after line 6, before the name, cannot be read",
             {{"DORINFO1.DEF", Lines(Cut(kDorinfo, 6))}},
             {"ComPort=1", "BaudRate=2400", "UserName= ", "Alias= ", "Location=",
              "AnsiEnabled=false", "SecurityLevel=0", "MinutesLeft=0"},
             "\xfe ERROR reading from file: SUB\\DORINFO1.DEF"},
            {"a comma right after the speed digits",
             {{"DORINFO1.DEF", Lines(With(kDorinfo, {{5, "9600,N,8,1"}}))}},
             {"ComPort=1", "BaudRate=0", "UserName= ", "AnsiEnabled=false", "MinutesLeft=0"},
             "\xfe ERROR reading from file: SUB\\DORINFO1.DEF"},
            {"no file", {}, {}, "\xfe ERROR: SUB\\DORINFO1.DEF not found!"},
        });
}

}  // namespace
