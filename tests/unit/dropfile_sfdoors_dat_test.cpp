// SFDOORS.DAT: the line table, the two TRUE flags, the plain port number and
// a port line holding text.
#include "dropfile_run.h"
#include "dropfiles/readers.h"

namespace {

const std::vector<std::string> kSfdoors = {
    "7",           // 1
    "JOHN SMITH",  // 2 name
    "SECRET",      // 3
    "JOHN",        // 4
    "2400",        // 5 speed
    "2",           // 6 port
    "45",          // 7 minutes
    "1234",        // 8
    "C:\\SF\\",    // 9
    "TRUE",        // 10 graphics
    "30",          // 11 security
    "1",           // 12
    "FALSE",       // 13
    "0",           // 14
    "0",           // 15
    "0",           // 16
    "0",           // 17
    "0",           // 18
    "FALSE",       // 19
    "FALSE",       // 20
    "TRUE",        // 21 error-corrected
    "0",           // 22
    "0",           // 23
    "3",           // 24 node
    "x",           // 25, not read
};

// Expected when a number line holds text. A file that merely ends early gives no report.
const char* const kReading = "\xfe ERROR reading from file: SUB\\SFDOORS.DAT!";

TEST(ReadSfdoorsDat, FillsTheFieldsOfItsTable) {
    RunDropTable(ReadSfdoorsDat,
                 {
                     {"a typical file",
                      {{"SFDOORS.DAT", Lines(kSfdoors)}},
                      {"UserName=JOHN SMITH", "Alias=JOHN SMITH", "BaudRate=2400", "ComPort=2",
                       "MinutesLeft=45", "AnsiEnabled=true", "SecurityLevel=30",
                       "ErrorCorrected=true", "NodeNumber=3", "Location=", "PhoneNumber="},
                      nullptr},
                     {"True is not TRUE",
                      {{"SFDOORS.DAT", Lines(With(kSfdoors, {{10, "True"}, {21, "True"}}))}},
                      {"AnsiEnabled=false", "ErrorCorrected=false"},
                      nullptr},
                     {"FALSE and an empty line",
                      {{"SFDOORS.DAT", Lines(With(kSfdoors, {{10, "FALSE"}, {21, ""}}))}},
                      {"AnsiEnabled=false", "ErrorCorrected=false", "NodeNumber=3"},
                      nullptr},
                     {"port 0 is no port",
                      {{"SFDOORS.DAT", Lines(With(kSfdoors, {{5, "0"}, {6, "0"}}))}},
                      {"BaudRate=0", "ComPort=0"},
                      nullptr},
                     {"a file that ends after line 2",
                      {{"SFDOORS.DAT", Lines(Cut(kSfdoors, 2))}},
                      {"UserName=JOHN SMITH", "Alias=JOHN SMITH", "BaudRate=0", "ComPort=0",
                       "MinutesLeft=0", "AnsiEnabled=false", "SecurityLevel=0", "NodeNumber=0"},
                      nullptr},
                     {"COM2 on the port line is no number",
                      {{"SFDOORS.DAT", Lines(With(kSfdoors, {{6, "COM2"}}))}},
                      {"BaudRate=2400", "ComPort=0", "MinutesLeft=0", "AnsiEnabled=false",
                       "ErrorCorrected=false", "NodeNumber=0"},
                      kReading},
                     {"no file", {}, {}, "\xfe ERROR: SUB\\SFDOORS.DAT not found!"},
                 });
}

}  // namespace
