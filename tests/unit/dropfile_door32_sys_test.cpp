// DOOR32.SYS: the line table, the comm types and their handles, the
// emulation line, a file that ends early, number lines holding text, and on
// the Linux program a telnet caller's socket handle as COM1's line.
#include <sys/socket.h>
#include <unistd.h>

#include "dropfile_run.h"
#include "dropfiles/readers.h"
#include "platform/host/board.h"
#include "platform/host/host.h"

namespace {

// Checks how ReadDoor32Sys turns the lines of DOOR32.SYS into Door fields, starting from a serial
// caller's file and changing or cutting single lines. Comm type 1 takes the port from the handle
// line, type 2 takes an open socket from it, and the other types tried are local, with port and
// speed 0. The table covers serial and local callers. The telnet test needs real descriptors, so
// it makes its own socket pair and also looks at the host's board.
const std::vector<std::string> kDoor32 = {
    "1",               // 1 comm type: serial
    "2",               // 2 comm handle
    "38400",           // 3 speed
    "Kestor BBS 1.0",  // 4
    "17",              // 5 user record
    "John Smith",      // 6 real name
    "Johnny",          // 7 alias
    "100",             // 8 security
    "45",              // 9 minutes
    "1",               // 10 emulation: ANSI
    "3",               // 11 node
};

const char* const kReading = "\xfe ERROR reading from file: SUB\\DOOR32.SYS!";

// Blank and wrong lines differ: a blank minutes line gives the default 60, while "lots" gives 0
// and ends the reader, leaving the node at its default 1 instead of the 3 in the file. The handle
// matters only to a remote caller, so "junk" passes with comm type 0 but "COM1" fails with type 1.
// That failure comes after the speed has been stored and before the name is, hence 38400 with an
// empty UserName.
TEST(ReadDoor32Sys, FillsTheFieldsOfItsTable) {
    RunDropTable(ReadDoor32Sys,
                 {
                     {"a serial caller",
                      {{"DOOR32.SYS", Lines(kDoor32)}},
                      {"ComPort=1", "BaudRate=38400", "UserName=John Smith", "Alias=Johnny",
                       "SecurityLevel=100", "MinutesLeft=45", "AnsiEnabled=true", "NodeNumber=3",
                       "Location=", "PhoneNumber=", "ErrorCorrected=false"},
                      nullptr},
                     {"a local caller: no port, no speed",
                      {{"DOOR32.SYS", Lines(With(kDoor32, {{1, "0"}, {2, "junk"}}))}},
                      {"ComPort=0", "BaudRate=0", "UserName=John Smith", "NodeNumber=3"},
                      nullptr},
                     {"an unknown comm type is local",
                      {{"DOOR32.SYS", Lines(With(kDoor32, {{1, "7"}}))}},
                      {"ComPort=0", "BaudRate=0", "UserName=John Smith"},
                      nullptr},
                     {"emulation 0 is no ANSI",
                      {{"DOOR32.SYS", Lines(With(kDoor32, {{10, "0"}}))}},
                      {"AnsiEnabled=false"},
                      nullptr},
                     {"every other emulation shows ANSI",
                      {{"DOOR32.SYS", Lines(With(kDoor32, {{10, "3"}}))}},
                      {"AnsiEnabled=true"},
                      nullptr},
                     {"a file that ends after line 7: the defaults",
                      {{"DOOR32.SYS", Lines(Cut(kDoor32, 7))}},
                      {"UserName=John Smith", "Alias=Johnny", "SecurityLevel=0", "MinutesLeft=60",
                       "AnsiEnabled=true", "NodeNumber=1"},
                      nullptr},
                     {"a blank line 8 moves no other field",
                      {{"DOOR32.SYS", Lines(With(kDoor32, {{8, ""}}))}},
                      {"SecurityLevel=0", "MinutesLeft=45", "AnsiEnabled=true", "NodeNumber=3"},
                      nullptr},
                     {"blank number lines give their defaults",
                      {{"DOOR32.SYS", Lines(With(kDoor32, {{9, " "}, {10, ""}, {11, ""}}))}},
                      {"SecurityLevel=100", "MinutesLeft=60", "AnsiEnabled=true", "NodeNumber=1"},
                      nullptr},
                     {"a blank speed line of a remote caller",
                      {{"DOOR32.SYS", Lines(With(kDoor32, {{3, ""}}))}},
                      {"ComPort=1", "BaudRate=38400", "UserName=John Smith", "MinutesLeft=45"},
                      nullptr},
                     {"a blank comm type is local",
                      {{"DOOR32.SYS", Lines(With(kDoor32, {{1, ""}}))}},
                      {"ComPort=0", "BaudRate=0", "UserName=John Smith", "MinutesLeft=45"},
                      nullptr},
                     {"text on the minutes line",
                      {{"DOOR32.SYS", Lines(With(kDoor32, {{9, "lots"}}))}},
                      {"UserName=John Smith", "MinutesLeft=0", "AnsiEnabled=true", "NodeNumber=1"},
                      kReading},
                     {"text on the handle line",
                      {{"DOOR32.SYS", Lines(With(kDoor32, {{2, "COM1"}}))}},
                      {"BaudRate=38400", "UserName="},
                      kReading},
                     {"no file", {}, {}, "\xfe ERROR: SUB\\DOOR32.SYS not found!"},
                 });
}

// A telnet caller's socket handle becomes COM1's line on the Linux
// program; without a handle, or with one that is not open, the door stops
// with exit code 1 and a message for standard error.
TEST(ReadDoor32Sys, ATelnetCallersSocketIsComOne) {
    int pair[2];
    // An ASSERT, since the rest of the test needs valid descriptors in pair.
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, pair));
    // Duplicating and closing at once yields a number that was a real descriptor and no longer is
    // one, for the last case.
    int closed = dup(pair[1]);
    close(closed);
    struct Case {
        const char* name;
        std::string handle;
        // -1 stands for a reader that returned without ending the program; 1 is the exit code of a
        // refused handle.
        int code;
        const char* message;
    };
    // Blanks on both sides of the handle are accepted, but an empty handle line is an error for a
    // telnet caller and does not fall back to a local session.
    const Case cases[] = {
        {"an open socket", std::to_string(pair[0]), -1, ""},
        {"blanks around it", " " + std::to_string(pair[0]) + " ", -1, ""},
        {"no handle", "", 1, "no socket handle"},
        {"a handle that is not open", std::to_string(closed), 1, "no such open descriptor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ReaderOutcome outcome = RunReader(
            dir, ReadDoor32Sys, {{"DOOR32.SYS", Lines(With(kDoor32, {{1, "2"}, {2, c.handle}}))}});
        EXPECT_EQ(c.code, outcome.exitCode);
        // The message is searched for as a part of the whole text. An empty string is found in any
        // text, so this line checks nothing in the two cases that succeed.
        EXPECT_NE(std::string::npos, Host::StartFaultMessage().find(c.message));
        if (c.code == -1) {
            // The port is 1 whatever number the descriptor has: the handle selects the socket
            // behind the line, not the COM port.
            EXPECT_EQ(1, Door.ComPort);
            EXPECT_EQ(38400, Door.BaudRate);
            EXPECT_NE(nullptr, Host::TheBoard().Line(1));
        }
    }
    HostTest::Reset();
    close(pair[0]);
    close(pair[1]);
}

// Comm type 0 with a line behind COM1 (KESTOR_COM1 on the Linux program):
// a board that runs its doors on standard input and output writes 0 and a
// handle of -1, and its caller is on that line at line 3's speed; a speed of
// 0 or none would make him a local caller who is sent nothing. Without a
// line comm type 0 stays local.
TEST(ReadDoor32Sys, CommTypeZeroIsTheCallerOnComOnesLine) {
    struct Case {
        const char* name;
        bool line;
        const char* speed;
        int16_t port;
        int32_t baud;
    };
    const Case cases[] = {
        {"a line and a speed", true, "19200", 1, 19200},
        {"a line, no speed", true, "", 1, 38400},
        {"a line, speed 0", true, "0", 1, 38400},
        {"no line", false, "19200", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ReaderOutcome outcome =
            RunReader(dir, ReadDoor32Sys,
                      {{"DOOR32.SYS", Lines(With(kDoor32, {{1, "0"}, {2, "-1"}, {3, c.speed}}))}},
                      "sub\\", [&c] {
                          if (c.line) HostTest::AttachLine(1);
                      });
        EXPECT_FALSE(outcome.ended) << outcome.report;
        EXPECT_EQ(c.port, Door.ComPort);
        EXPECT_EQ(c.baud, Door.BaudRate);
        EXPECT_EQ("John Smith", std::string(Door.UserName.text, Door.UserName.len));
    }
    HostTest::Reset();
}

}  // namespace
