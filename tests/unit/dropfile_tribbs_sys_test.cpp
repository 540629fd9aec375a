// TRIBBS.SYS: the line table, the two Y flags, the alias on its own line, a
// file that ends early and a number line holding text.
#include "dropfile_run.h"
#include "dropfiles/readers.h"

namespace {

const std::vector<std::string> kTribbs = {
    "12",               // 1
    "JOHN SMITH",       // 2 name
    "SECRET",           // 3
    "100",              // 4 security
    "N",                // 5
    "Y",                // 6 graphics
    "60",               // 7 minutes
    "555-123-4567",     // 8
    "SPRINGFIELD, IL",  // 9
    "01/01/70",         // 10
    "2",                // 11 node
    "1",                // 12 port
    "38400",            // 13 speed
    "38400",            // 14
    "Y",                // 15
    "Y",                // 16 error-corrected
    "KESTOR BBS",       // 17
    "SYSOP",            // 18
    "Johnny",           // 19 alias
};

TEST(ReadTribbsSys, FillsTheFieldsOfItsTable) {
    RunDropTable(ReadTribbsSys,
                 {
                     {"a typical file",
                      {{"TRIBBS.SYS", Lines(kTribbs)}},
                      {"UserName=JOHN SMITH", "SecurityLevel=100", "AnsiEnabled=true",
                       "MinutesLeft=60", "NodeNumber=2", "ComPort=1", "BaudRate=38400",
                       "ErrorCorrected=true", "Alias=Johnny", "Location=", "PhoneNumber="},
                      nullptr},
                     {"y is not Y",
                      {{"TRIBBS.SYS", Lines(With(kTribbs, {{6, "y"}, {16, "y"}}))}},
                      {"AnsiEnabled=false", "ErrorCorrected=false"},
                      nullptr},
                     {"N",
                      {{"TRIBBS.SYS", Lines(With(kTribbs, {{6, "N"}, {16, "N"}}))}},
                      {"AnsiEnabled=false", "ErrorCorrected=false"},
                      nullptr},
                     {"port 0 is no port",
                      {{"TRIBBS.SYS", Lines(With(kTribbs, {{12, "0"}}))}},
                      {"ComPort=0", "BaudRate=38400"},
                      nullptr},
                     {"a file that ends after line 18 has no alias",
                      {{"TRIBBS.SYS", Lines(Cut(kTribbs, 18))}},
                      {"UserName=JOHN SMITH", "Alias=", "ErrorCorrected=true"},
                      nullptr},
                     {"text on the minutes line",
                      {{"TRIBBS.SYS", Lines(With(kTribbs, {{7, "lots"}}))}},
                      {"AnsiEnabled=true", "MinutesLeft=0", "NodeNumber=0", "ComPort=0",
                       "BaudRate=0", "Alias="},
                      "\xfe ERROR reading from file: SUB\\TRIBBS.SYS!"},
                     {"no file", {}, {}, "\xfe ERROR: SUB\\TRIBBS.SYS not found!"},
                 });
}

}  // namespace
