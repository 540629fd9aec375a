// DOOR.SYS: the line table, the port and speed lines, the flags, files that
// end early, number lines holding text, and the not-found report.
#include "door/fatal.h"
#include "dropfile_run.h"
#include "dropfiles/readers.h"
#include "platform/host/testing/testing.h"

namespace {

// Runs ReadDoorSys on a 39-line sample, of which the reader takes 38, and on copies with single
// lines changed or cut off. The table compares Door fields and reports; two further tests look at
// how the file is found and opened, through a mapped drive letter and in a directory without write
// permission. Line numbers in the edits start at 1 and match the numbers beside the sample. Fields
// that a case does not list are not part of its expectation.
const std::vector<std::string> kDoorSys = {
    "COM2:",            // 1 port
    "19200",            // 2 speed
    "8",                // 3
    "3",                // 4 node
    "19200",            // 5
    "Y",                // 6
    "Y",                // 7
    "Y",                // 8
    "Y",                // 9
    "JOHN SMITH",       // 10 name
    "SPRINGFIELD, IL",  // 11 location
    "555-123-4567",     // 12 phone
    "555-765-4321",     // 13
    "SECRET",           // 14
    "100",              // 15 security
    "42",               // 16
    "01/02/93",         // 17
    "3600",             // 18
    "60",               // 19 minutes
    "GR",               // 20 graphics
    "24",               // 21
    "N",                // 22
    "1,2,3",            // 23
    "1",                // 24
    "01/01/99",         // 25
    "1",                // 26
    "X",                // 27
    "0",                // 28
    "0",                // 29
    "0",                // 30
    "9999",             // 31
    "01/01/93",         // 32
    "C:\\BBS\\",        // 33
    "C:\\BBS\\",        // 34
    "Sysop",            // 35
    "Johnny",           // 36 alias
    "00:05",            // 37
    "Y",                // 38 error-corrected
    "Y",                // 39, not read
};

// Unlike the not-found report, this one has no exclamation mark at its end; the texts are compared
// as they stand, so the difference must be kept.
const char* const kReading = "\xfe ERROR: Could not read from file: SUB\\DOOR.SYS";

TEST(ReadDoorSys, FillsTheFieldsOfItsTable) {
    // Longer than the 255 characters a name can hold. The remaining 45 must be dropped with their
    // line, or they would turn up as the location.
    const std::string name300(300, 'N');
    RunDropTable(ReadDoorSys,
                 {
                     {"a typical file",
                      {{"DOOR.SYS", Lines(kDoorSys)}},
                      {"ComPort=2", "BaudRate=19200", "NodeNumber=3", "UserName=JOHN SMITH",
                       "Location=SPRINGFIELD, IL", "PhoneNumber=555-123-4567", "SecurityLevel=100",
                       "MinutesLeft=60", "AnsiEnabled=true", "Alias=Johnny", "ErrorCorrected=true"},
                      nullptr},
                     {"the name is matched without regard to case",
                      {{"door.sys", Lines(kDoorSys)}},
                      {"UserName=JOHN SMITH"},
                      nullptr},
                     {"COM0: names no port, so the speed line is not read",
                      {{"DOOR.SYS", Lines(With(kDoorSys, {{1, "COM0:"}}))}},
                      {"ComPort=0", "BaudRate=0", "NodeNumber=3"},
                      nullptr},
                     {"LOCAL has no digit as fourth character",
                      {{"DOOR.SYS", Lines(With(kDoorSys, {{1, "LOCAL"}, {2, "N/A"}}))}},
                      {"ComPort=0", "BaudRate=0", "NodeNumber=3"},
                      nullptr},
                     {"a port line shorter than four characters",
                      {{"DOOR.SYS", Lines(With(kDoorSys, {{1, "COM"}}))}},
                      {"ComPort=0", "BaudRate=0"},
                      nullptr},
                     {"the graphics flag is exactly GR",
                      {{"DOOR.SYS", Lines(With(kDoorSys, {{20, "gr"}}))}},
                      {"AnsiEnabled=false"},
                      nullptr},
                     {"GR with a trailing blank is not GR",
                      {{"DOOR.SYS", Lines(With(kDoorSys, {{20, "GR "}}))}},
                      {"AnsiEnabled=false"},
                      nullptr},
                     {"the error-correction flag is exactly Y",
                      {{"DOOR.SYS", Lines(With(kDoorSys, {{38, "y"}}))}},
                      {"ErrorCorrected=false"},
                      nullptr},
                     {"the number ends at the blank",
                      {{"DOOR.SYS", Lines(With(kDoorSys, {{15, "100 (Sysop)"}}))}},
                      {"SecurityLevel=100", "MinutesLeft=60"},
                      nullptr},
                     {"a 16-bit field saturates",
                      {{"DOOR.SYS", Lines(With(kDoorSys, {{19, "99999"}, {4, "-40000"}}))}},
                      {"MinutesLeft=32767", "NodeNumber=-32768"},
                      nullptr},
                     {"a long name line is cut and the next line still read",
                      {{"DOOR.SYS", Lines(With(kDoorSys, {{10, name300}}))}},
                      {"UserName=" + name300.substr(0, 255), "Location=SPRINGFIELD, IL"},
                      nullptr},
                     {"a file that ends after line 18",
                      {{"DOOR.SYS", Lines(Cut(kDoorSys, 18))}},
                      {"UserName=JOHN SMITH", "SecurityLevel=100", "MinutesLeft=0",
                       "AnsiEnabled=false", "ErrorCorrected=false", "Alias="},
                      nullptr},
                     {"an empty file has no name and cannot be read",
                      {{"DOOR.SYS", ""}},
                      {"ComPort=0", "BaudRate=0", "NodeNumber=0", "UserName=", "MinutesLeft=0",
                       "AnsiEnabled=false"},
                      kReading},
                     {"an empty line 19 takes the minutes from GR, which is no number",
                      {{"DOOR.SYS", Lines(With(kDoorSys, {{19, ""}}))}},
                      {"UserName=JOHN SMITH", "MinutesLeft=0", "AnsiEnabled=false",
                       "Alias=", "ErrorCorrected=false"},
                      kReading},
                     {"text on the security line",
                      {{"DOOR.SYS", Lines(With(kDoorSys, {{15, "N/A"}}))}},
                      {"SecurityLevel=0", "MinutesLeft=0", "Alias=", "AnsiEnabled=false"},
                      kReading},
                     {"no file",
                      {},
                      {"UserName=", "MinutesLeft=60", "AnsiEnabled=true"},
                      "\xfe ERROR: SUB\\DOOR.SYS not found!"},
                     {"a directory of the name is not a file",
                      {{"DOOR.SYS/x", ""}},
                      {},
                      "\xfe ERROR: SUB\\DOOR.SYS not found!"},
                 });
}

// A DOS path with a drive letter goes through the drive map; the report
// shows the path upper-cased.
TEST(ReadDoorSys, FindsItsFileThroughTheDriveMap) {
    TempDir dir;
    auto driveC = [&] { HostTest::SetDrives("C=" + dir.path()); };
    // The first run has no file on purpose: it shows the report for a mapped path, with the DOS
    // name and not the host's path.
    ReaderOutcome outcome = RunReader(dir, ReadDoorSys, {}, "c:\\bbs\\", driveC);
    EXPECT_EQ(outcome.exitCode, kExitFault);
    EXPECT_EQ(outcome.report, "\xfe ERROR: C:\\BBS\\DOOR.SYS not found!");

    dir.Write("bbs/DOOR.SYS", Lines(kDoorSys));
    // The same call as before, with only the file added, so success can come from nothing but the
    // lookup through the map.
    outcome = RunReader(dir, ReadDoorSys, {}, "c:\\bbs\\", driveC);
    EXPECT_FALSE(outcome.ended) << outcome.report;
    EXPECT_EQ(ToStd(Door.UserName), "JOHN SMITH");
}

// A drop file is only read: a read-only one in a read-only node directory
// (a write-protected disk) is read as any other.
TEST(ReadDoorSys, ReadsAReadOnlyFileInAReadOnlyDirectory) {
    TempDir dir;
    // Written here and not handed to RunReader, because the permissions must be in place before
    // the reader runs.
    dir.Write("sub/DOOR.SYS", Lines(kDoorSys));
    std::filesystem::path sub = std::filesystem::path(dir.path()) / "sub";
    std::filesystem::permissions(sub / "DOOR.SYS", std::filesystem::perms::owner_read);
    // The execute bit stays set: without it the directory cannot be searched, and the open would
    // fail for a reason this test is not about. What is taken away is the write permission.
    std::filesystem::permissions(
        sub, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    ReaderOutcome outcome = RunReader(dir, ReadDoorSys, {});
    // Write permission returns before dir goes out of scope, since deleting a file needs it on the
    // directory that holds the file. It also comes before the checks, so their outcome cannot
    // affect it.
    std::filesystem::permissions(sub, std::filesystem::perms::owner_all);
    EXPECT_FALSE(outcome.ended) << outcome.report;
    EXPECT_EQ(ToStd(Door.UserName), "JOHN SMITH");
}

}  // namespace
