// CHAIN.TXT: the line table, alias before name, the seconds converted to
// minutes, the graphics flag, a file that ends early and a number line
// holding text.
#include "dropfile_run.h"
#include "dropfiles/readers.h"

namespace {

const std::vector<std::string> kChain = {
    "1",           // 1
    "JOHNNY",      // 2 alias
    "John Smith",  // 3 name
    "",            // 4
    "21",          // 5
    "M",           // 6
    "0",           // 7
    "01/01/93",    // 8
    "80",          // 9
    "25",          // 10
    "100",         // 11 security
    "0",           // 12
    "0",           // 13
    "1",           // 14 graphics
    "1",           // 15
    "3600",        // 16 seconds left
    "C:\\WWIV\\",  // 17
    "C:\\WWIV\\",  // 18
    "SYSOP.LOG",   // 19
    "2400",        // 20 speed
    "1",           // 21 port
    "KESTOR BBS",  // 22, not read
};

TEST(ReadChainTxt, FillsTheFieldsOfItsTable) {
    RunDropTable(ReadChainTxt,
                 {
                     {"a typical file",
                      {{"CHAIN.TXT", Lines(kChain)}},
                      {"Alias=JOHNNY", "UserName=John Smith", "SecurityLevel=100",
                       "AnsiEnabled=true", "MinutesLeft=60", "BaudRate=2400", "ComPort=1",
                       "Location=", "PhoneNumber=", "ErrorCorrected=false", "NodeNumber=1"},
                      nullptr},
                     {"an empty graphics line is not 1",
                      {{"CHAIN.TXT", Lines(With(kChain, {{14, ""}}))}},
                      {"AnsiEnabled=false", "MinutesLeft=60"},
                      nullptr},
                     {"speed and port 0",
                      {{"CHAIN.TXT", Lines(With(kChain, {{20, "0"}, {21, "0"}}))}},
                      {"BaudRate=0", "ComPort=0"},
                      nullptr},
                     {"a file that ends after line 3",
                      {{"CHAIN.TXT", Lines(Cut(kChain, 3))}},
                      {"Alias=JOHNNY", "UserName=John Smith", "SecurityLevel=0", "MinutesLeft=0",
                       "AnsiEnabled=false", "BaudRate=0", "ComPort=0"},
                      nullptr},
                     {"text on the seconds line",
                      {{"CHAIN.TXT", Lines(With(kChain, {{16, "1:00:00"}}))}},
                      {"AnsiEnabled=true", "MinutesLeft=0", "BaudRate=0", "ComPort=0"},
                      "\xfe ERROR reading from file: SUB\\CHAIN.TXT!"},
                     {"no file", {}, {}, "\xfe ERROR: SUB\\CHAIN.TXT not found!"},
                 });
}

// The seconds are divided in 32 bits, truncated toward zero, and only the
// minutes are saturated.
TEST(ReadChainTxt, SecondsBecomeMinutes) {
    struct SecondsCase {
        const char* seconds;
        int16_t minutes;
    };
    // 36000 does not fit in 16 bits; saturated before the division it would give 546, not 600.
    // 1966080 / 60 is 32768, the first result too large for the field, so it becomes 32767. -119
    // gives -1 because the division truncates; rounding down would give -2.
    const SecondsCase cases[] = {
        {"3600", 60},       {"90", 1},           {"59", 0},
        {"0", 0},           {"-119", -1},        {"36000", 600},
        {"1966080", 32767}, {"99999999", 32767}, {"-99999999", -32768},
    };
    for (const SecondsCase& c : cases) {
        SCOPED_TRACE(c.seconds);
        TempDir dir;
        ReaderOutcome outcome =
            RunReader(dir, ReadChainTxt, {{"CHAIN.TXT", Lines(With(kChain, {{16, c.seconds}}))}});
        // An oversized number is still a number: it saturates and must not end the reader as text
        // would.
        EXPECT_FALSE(outcome.ended) << outcome.report;
        // Door is shared by the runs, so its value is checked before the next case runs the reader
        // again.
        EXPECT_EQ(Door.MinutesLeft, c.minutes);
    }
}

}  // namespace
