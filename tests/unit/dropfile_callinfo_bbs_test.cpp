// CALLINFO.BBS: the line table, the speed codes, the colour flag, the
// connection line 33, files that end early and a number line holding text.
#include "dropfile_run.h"
#include "dropfiles/readers.h"

namespace {

std::vector<std::string> Typical() {
    // The filler is no number, so a reader that took a numeric field from an unset line would fail
    // the typical case instead of passing by luck.
    std::vector<std::string> lines(36, "x");
    lines[0] = "JOHN SMITH";       // 1 name
    lines[1] = "3";                // 2 speed code
    lines[2] = "SPRINGFIELD, IL";  // 3 location
    lines[3] = "20";               // 4 security
    lines[4] = "30";               // 5 minutes
    lines[5] = "COLOR";            // 6 graphics
    lines[16] = "555-123-4567";    // 17 phone
    lines[28] = "COM2";            // 29 port
    lines[32] = "MNP/V.42bis";     // 33 connection
    lines[34] = "4";               // 35 node
    return lines;
}
const std::vector<std::string> kCallinfo = Typical();

// The blank after \xfe also ends the hex escape; an E directly behind it would be read as a
// further hex digit.
const char* const kReading = "\xfe ERROR reading from file: SUB\\CALLINFO.BBS!";

TEST(ReadCallinfoBbs, FillsTheFieldsOfItsTable) {
    RunDropTable(
        ReadCallinfoBbs,
        {
            {"a typical file",
             {{"CALLINFO.BBS", Lines(kCallinfo)}},
             {"UserName=JOHN SMITH", "Alias=JOHN SMITH", "BaudRate=9600",
              "Location=SPRINGFIELD, IL", "SecurityLevel=20", "MinutesLeft=30", "AnsiEnabled=true",
              "PhoneNumber=555-123-4567", "ComPort=2", "ErrorCorrected=true", "NodeNumber=4"},
             nullptr},
            {"Color is not COLOR",
             {{"CALLINFO.BBS", Lines(With(kCallinfo, {{6, "Color"}}))}},
             {"AnsiEnabled=false"},
             nullptr},
            {"MONO",
             {{"CALLINFO.BBS", Lines(With(kCallinfo, {{6, "MONO"}}))}},
             {"AnsiEnabled=false"},
             nullptr},
            {"a normal connection is not error-corrected",
             {{"CALLINFO.BBS", Lines(With(kCallinfo, {{33, "Normal Connection"}}))}},
             {"ErrorCorrected=false"},
             nullptr},
            {"the connection text is compared exactly",
             {{"CALLINFO.BBS", Lines(With(kCallinfo, {{33, "Normal connection"}}))}},
             {"ErrorCorrected=true"},
             nullptr},
            {"a file that ends after line 30",
             {{"CALLINFO.BBS", Lines(Cut(kCallinfo, 30))}},
             {"ComPort=2", "ErrorCorrected=true", "NodeNumber=0"},
             nullptr},
            {"a file that ends after line 1",
             {{"CALLINFO.BBS", Lines(Cut(kCallinfo, 1))}},
             {"UserName=JOHN SMITH", "BaudRate=2400", "AnsiEnabled=false", "SecurityLevel=0",
              "MinutesLeft=0", "ComPort=0", "ErrorCorrected=true", "NodeNumber=0"},
             nullptr},
            {"text on the security line",
             {{"CALLINFO.BBS", Lines(With(kCallinfo, {{4, "N/A"}}))}},
             {"BaudRate=9600", "SecurityLevel=0", "AnsiEnabled=false", "PhoneNumber=", "ComPort=0",
              "ErrorCorrected=true", "NodeNumber=0"},
             kReading},
            {"text on the node line",
             {{"CALLINFO.BBS", Lines(With(kCallinfo, {{35, "one"}}))}},
             {"NodeNumber=0", "ComPort=2"},
             kReading},
            {"no file", {}, {}, "\xfe ERROR: SUB\\CALLINFO.BBS not found!"},
        });
}

// The typical file's caller is on COM2; a code outside the table is a
// remote caller at 38400 only with a port.
TEST(ReadCallinfoBbs, SpeedCodes) {
    struct SpeedCase {
        const char* line;
        const char* port;
        const char* baud;
    };
    const SpeedCase cases[] = {
        {"0", "COM2", "2400"},  {"1", "COM2", "300"},    {"2", "COM2", "1200"},
        {"3", "COM2", "9600"},  {"4", "COM2", "19200"},  {"5", "COM2", "0"},
        {"6", "COM2", "38400"}, {"6", "COM0", "38400"},  {"7", "COM2", "38400"},
        {"7", "COM0", "0"},     {"7", "LOCAL", "0"},     {"-1", "COM1", "38400"},
        {"-1", "COM0", "0"},    {"abc", "COM2", "2400"}, {"", "COM2", "2400"},
        {"1 ", "COM2", "2400"}, {" 4", "COM2", "19200"}, {"$3", "COM2", "9600"},
        {"+1", "COM2", "300"},
    };
    for (const SpeedCase& c : cases) {
        SCOPED_TRACE(std::string("speed code \"") + c.line + "\" on " + c.port);
        TempDir dir;
        ReaderOutcome outcome =
            RunReader(dir, ReadCallinfoBbs,
                      {{"CALLINFO.BBS", Lines(With(kCallinfo, {{2, c.line}, {29, c.port}}))}});
        EXPECT_FALSE(outcome.ended) << outcome.report;
        EXPECT_EQ(std::to_string(Door.BaudRate), c.baud);
    }
}

}  // namespace
