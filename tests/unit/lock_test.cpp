// The lock list: splitting and capitalising entries, and the whole check as
// the door runs it, with the denial screen read while it waits for the key.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "door/fatal.h"
#include "door/state.h"
#include "fixture.h"
#include "lock/lock_list.h"
#include "platform/host/host.h"
#include "platform/host/testing/testing.h"
#include "platform/program.h"
#include "platform/textfile.h"

namespace {

// Checks the entry helpers directly on short strings, then drives the complete door through
// RunDoor. That function builds a temporary node, runs the door to its exit and returns what it
// saw as a DoorRun: exit code, screen rows, fault text and whether the marker KESTOR.USR remains.
// Waiting for a key stands for denial throughout, because the denial screen is where these runs go
// idle. Cases with unusable files pass callbacks that alter the node before the run and repair it
// after. KESTOR_EXEMPT belongs to the whole process, so the test that sets it must clear it again.
TEST(LockList, SplitsAtTheFirstEqualsSign) {
    // Blanks around the name are kept, and later equals signs belong to the reason. The last row
    // has a name of 34 characters: it is cut to 30, yet the reason is still taken from behind the
    // equals sign.
    const char* cases[][3] = {
        {"JOHN DOE=Flooding the boards", "JOHN DOE", "Flooding the boards"},
        {"JOHN DOE =Bad manners", "JOHN DOE ", "Bad manners"},
        {" Lead=a=b", " Lead", "a=b"},
        {"No Reason", "No Reason", ""},
        {"Trailing=", "Trailing", ""},
        {"=only reason", "", "only reason"},
        {"", "", ""},
        {"0123456789012345678901234567890123=r", "012345678901234567890123456789", "r"},
    };
    for (const auto& c : cases) {
        LockName name;
        LockReason reason;
        SplitLockLine(c[0], name, reason);
        EXPECT_EQ(ToStd(name), c[1]) << c[0];
        EXPECT_EQ(ToStd(reason), c[2]) << c[0];
    }
}

TEST(LockList, CapitalisesAfterEachBlankButNeverLowers) {
    // The rows with two and three blanks fix an odd rule: a blank uses up the character after it.
    // With two blanks the second is the one raised, so the d stays small; with three, the third
    // blank raises it. An apostrophe starts no new word.
    const char* cases[][2] = {
        {"john doe", "John Doe"},
        {"JOHN DOE", "JOHN DOE"},
        {"john  doe", "John  doe"},
        {"john   doe", "John   Doe"},
        {" lead", " Lead"},
        {"end ", "End "},
        {"too many complaints", "Too Many Complaints"},
        {"o'neil mcd\x82n", "O'neil Mcd\x82n"},
        {"", ""},
    };
    for (const auto& c : cases) {
        Str<30> text = StrRef(c[0]);
        Capitalise(text);
        EXPECT_EQ(ToStd(text), c[1]) << c[0];
    }
}

std::string DoorSys(const std::string& name) {
    return Lines({"COM0:", "0",   "", "1", "",   "", "", "", "",   name,
                  "Here",  "555", "", "",  "10", "", "", "", "60", "GR"});
}

// The bytes of a plain file; "" for anything else.
std::string ReadFile(const std::string& path) {
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) return "";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct DoorRun {
    int code = -2;
    bool marker = false;
    bool waited = false;                // the denial screen asked for a key
    std::vector<std::string> screen;    // rows 1-25 while it waited
    std::vector<std::string> shown;     // the rows that hold text at the end
    std::string fault;                  // what went to standard error
    std::vector<std::string> warnings;  // what else went to standard error
    std::string log;                    // KESTOR.LOG after the run
    bool logged = false;                // KESTOR.LOG is there
};

// The whole door over a node holding the list and a DOOR.SYS for the caller;
// when the denial screen waits, its rows are kept and Enter is pressed (or
// answer is run). prepare changes the node before the run, restore puts it
// back after it.
DoorRun RunDoor(const std::string& caller, const std::string* list, bool staleMarker = false,
                const std::function<void(const std::string&)>& prepare = nullptr,
                const std::function<void(const std::string&)>& restore = nullptr,
                const std::function<void()>& answer = nullptr) {
    TempDir dir;
    HostTest::Reset();
    HostTest::SetDrives("C=" + dir.path());
    HostTest::SetArgs({"KESTOR.CFG"});
    dir.Write("KESTOR.CFG", Lines({"GAP", "C:\\"}));
    dir.Write("DOOR.SYS", DoorSys(caller));
    if (list != nullptr) dir.Write("KESTOR.LST", *list);
    if (staleMarker) dir.Write("KESTOR.USR", "");
    if (prepare) prepare(dir.path());
    DoorRun run;
    HostTest::SetIdleHook([&run, &answer] {
        if (run.waited) return;
        run.waited = true;
        for (int row = 1; row <= 25; ++row) run.screen.push_back(HostTest::RowText(row));
        if (answer) {
            answer();
        } else {
            HostTest::PushKeys("\r");
        }
    });
    run.code = HostTest::RunToExit([] { ProgramStart(); });
    HostTest::SetIdleHook(nullptr);
    run.shown = ShownRows();
    run.fault = Host::StartFaultMessage();
    run.warnings = Host::Warnings();
    if (restore) restore(dir.path());
    run.marker = std::filesystem::is_regular_file(dir.path() + "/KESTOR.USR");
    run.logged = std::filesystem::exists(dir.path() + "/KESTOR.LOG");
    run.log = ReadFile(dir.path() + "/KESTOR.LOG");
    return run;
}

std::string Trimmed(const std::string& row) {
    // For a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, which yields an
    // empty string.
    return row.substr(0, row.find_last_not_of(' ') + 1);
}

TEST(LockCheck, FindsTheCallerAnywhereOnTheList) {
    struct Case {
        const char* name;
        std::string list;
        const char* caller;
        bool denied;
    };
    const std::string three = Lines({"first one=a", "John Doe=b", "last one=c"});
    const Case cases[] = {
        {"first line", three, "First One", true},
        {"middle line", three, "John Doe", true},
        {"last line", three, "Last One", true},
        {"last line without a line end", "a=1\r\nlast one=c", "Last One", true},
        {"last line before a Ctrl-Z", "a=1\r\nlast one=c\x1a", "Last One", true},
        {"lines after a Ctrl-Z are not read", "a=1\r\n\x1alast one=c\r\n", "Last One", false},
        {"not listed", three, "Jane Roe", false},
        {"empty list", "", "John Doe", false},
        {"capitals in the drop file, lower case in the list", "john doe=x\r\n", "JOHN DOE", true},
        {"capitals in the drop file, the list capitalised", "John Doe=x\r\n", "JOHN DOE", true},
        {"capitals on both sides", "JOHN DOE=Flooding\r\n", "JOHN DOE", true},
        {"capitals in the list, the caller capitalised", "JOHN DOE=x\r\n", "John Doe", true},
        {"mixed case on both sides", "jOhN dOE=x\r\n", "JoHn DoE", true},
        {"lower case in the drop file", "John Doe=x\r\n", "john doe", true},
        {"case does not join different names", "JOHN DOE=x\r\n", "JOHN ROE", false},
        {"only a to z have a case", "J\x94rg=x\r\n", "J\x99RG", false},
        {"a trailing blank in the list", "John Doe =x\r\n", "John Doe", false},
        {"a name longer than 30 compares by its first 30",
         "Abcdefghij Abcdefghij Abcdefghij Extra=x\r\n", "Abcdefghij Abcdefghij Abcdefgh", true},
        {"a long entry locks the caller of its whole name",
         "maximilian alexander wellington-smythe=x\r\n", "Maximilian Alexander Wellington-Smythe",
         true},
        {"a long entry locks every name that begins with its first 30",
         "Maximilian Alexander Wellington-Smythe=x\r\n", "Maximilian Alexander Wellingto", true},
        {"a long entry does not lock a shorter name",
         "Maximilian Alexander Wellington-Smythe=x\r\n", "Maximilian Alexander Welling", false},
        {"a long entry compares its first 30 in any case",
         "Maximilian Alexander Wellington-Smythe=x\r\n", "MAXIMILIAN ALEXANDER WELLINGTON-SMYTHE",
         true},
        {"an entry of 30 compares whole", "Abcdefghij Abcdefghij Abcdefgh=x\r\n",
         "Abcdefghij Abcdefghij Abcdefghij", false},
        {"LF line ends separate the lines", "x=1\nJohn Doe=b\n", "John Doe", true},
        {"the caller on the first of LF lines", "John Doe=b\nx=1\n", "John Doe", true},
        {"an unlisted caller among LF lines", "x=1\nJohn Roe=b\n", "John Doe", false},
    };
    for (const Case& c : cases) {
        DoorRun run = RunDoor(c.caller, &c.list, true);
        EXPECT_EQ(run.code, 0) << c.name;
        EXPECT_EQ(run.marker, c.denied) << c.name;
        EXPECT_EQ(run.waited, c.denied) << c.name;
    }
}

TEST(LockCheck, DenialScreenShowsTheCapitalisedReason) {
    struct Case {
        std::string list;
        std::string reason;
    };
    // A missing, empty or blank reason becomes Unknown!. The 80 letters of the last row are cut to
    // 70, the first of them raised.
    const Case cases[] = {
        {"John Doe=too many complaints\r\n", "Reason: Too Many Complaints"},
        {"John Doe=\r\n", "Reason: Unknown!"},
        {"John Doe= \r\n", "Reason: Unknown!"},
        {"John Doe\r\n", "Reason: Unknown!"},
        {"John Doe=" + std::string(80, 'r') + "\r\n", "Reason: R" + std::string(69, 'r')},
    };
    for (const Case& c : cases) {
        DoorRun run = RunDoor("John Doe", &c.list);
        // Must stop the test here: without a wait run.screen is empty, and the loop below would
        // index past its end.
        ASSERT_TRUE(run.waited) << c.reason;
        std::vector<std::string> rows;
        for (int i = 0; i < 12; ++i) rows.push_back(Trimmed(run.screen[i]));
        const std::vector<std::string> expected = {
            std::string(51, '-'),
            " Kestor v1.2",
            " A door lock by the Kestor team",
            std::string(51, '-'),
            "",
            "John Doe, You Have Been Denied Access To This Door.",
            c.reason,
            "",
            "Please Discuss This Matter With Your SysOp!",
            "",
            "",
            "< ENTER >",
        };
        EXPECT_EQ(rows, expected) << c.reason;
    }
}

TEST(LockCheck, ExemptNamePassesAndLeavesTheMarker) {
    const std::string list = "Kim Darvoz=listed\r\nJohn Doe=x\r\n";
    struct Case {
        const char* setting;  // nullptr: unset
        const char* caller;
        bool marker;
    };
    const Case cases[] = {
        {nullptr, "Kim Darvoz", true},  // the stale marker stays
        {"-", "Kim Darvoz", true},      // nobody exempt: denied, marker made
        {"John Doe", "John Doe", true},
        {"John Doe", "Kim Darvoz", true},
        // The exemption is exact: another letter case is a listed caller.
        {nullptr, "KIM DARVOZ", true},
        {"John Doe", "JOHN DOE", true},
    };
    for (const Case& c : cases) {
        if (c.setting == nullptr) {
            unsetenv("KESTOR_EXEMPT");
        } else {
            setenv("KESTOR_EXEMPT", c.setting, 1);
        }
        DoorRun run = RunDoor(c.caller, &list, true);
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.marker, c.marker) << c.caller;
        std::string exempt = c.setting == nullptr ? "Kim Darvoz" : c.setting;
        EXPECT_EQ(run.waited, exempt != c.caller) << c.caller;
    }
    unsetenv("KESTOR_EXEMPT");
}

TEST(LockList, MatchesACutEntryByItsBeginning) {
    struct Case {
        const char* caller;
        const char* name;
        bool cut;
        bool matches;
    };
    const Case cases[] = {
        {"John Doe", "John Doe", false, true},
        {"John Doe", "John Do", false, false},
        {"John Doe", "John Do", true, true},
        {"John Do", "John Do", true, true},
        {"John D", "John Do", true, false},
        {"Jane Doe", "John Do", true, false},
        {"", "", false, true},
        {"JOHN DOE", "John Doe", false, true},
        {"JOHN DOE", "John Do", true, true},
        {"john do", "John Do", true, true},
        {"JOHN DOE", "John Roe", false, false},
        {"[OHN DOE", "{ohn Doe", false, false},  // [ and { are no letters
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EntryMatches(c.caller, c.name, c.cut), c.matches)
            << c.caller << " / " << c.name << (c.cut ? " (cut)" : "");
    }
}

TEST(LockList, SaysWhenTheNameWasCut) {
    // The limit lies between 30 and 31 characters of name, counted without the equals sign and
    // reason; a line with no equals sign follows the same limit.
    const char* cases[][2] = {
        {"012345678901234567890123456789=r", "whole"},
        {"0123456789012345678901234567890=r", "cut"},
        {"0123456789012345678901234567890", "cut"},
        {"short", "whole"},
    };
    for (const auto& c : cases) {
        LockName name;
        LockReason reason;
        EXPECT_EQ(SplitLockLine(c[0], name, reason) ? "cut" : "whole", std::string(c[1])) << c[0];
    }
}

// The search through the list as the reader's buffer cuts it: each row's
// bytes follow a line of filler, once for every split of them between the
// first buffer and the next, and for some of them after a first line
// longer than the buffer as well.
TEST(LockList, FindsTheEntryWhereverTheBufferEnds) {
    struct Case {
        const char* name;
        std::string list;
        const char* caller;
        bool found;
        uint16_t line;  // of the entry in the row, counted from 1
        const char* reason;
    };
    const std::string padded = "John Doe" + std::string(22, ' ');
    const Case cases[] = {
        {"an entry among others", "Jane Roe=no\r\nJohn Doe=the reason\r\nx=1\r\n", "John Doe", true,
         2, "the reason"},
        {"an entry in capitals", "JOHN DOE=caps\r\n", "John Doe", true, 1, "caps"},
        {"a name without a reason", "x=1\r\nJohn Doe\r\nx=2\r\n", "John Doe", true, 2, ""},
        {"a reason that holds another =", "John Doe=a=b\r\n", "John Doe", true, 1, "a=b"},
        {"a name of the caller's length that is not his", "Jane Roe=no\r\nJohn Roe\r\n", "John Doe",
         false, 0, ""},
        {"a name one longer", "John Doe =no\r\nJohn Does=no\r\n", "John Doe", false, 0, ""},
        {"the last line without a line end", "x=1\r\nJohn Doe=last", "John Doe", true, 2, "last"},
        {"the last line before a Ctrl-Z", "x=1\r\nJohn Doe=z\x1a", "John Doe", true, 2, "z"},
        {"nothing after a Ctrl-Z is read", "x=1\r\n\x1aJohn Doe=after\r\n", "John Doe", false, 0,
         ""},
        {"LF line ends", "x=1\nJohn Doe=lf\nx=2\n", "John Doe", true, 2, "lf"},
        {"bare CR line ends", "x=1\rJohn Doe=cr\rx=2\r", "John Doe", true, 2, "cr"},
        {"a control byte inside the name", "John\tDoe=tab\r\n", "John\tDoe", true, 1, "tab"},
        {"a cut name locks the callers it begins",
         "x=1\r\nMaximilian Alexander Wellington-Smythe=long\r\n", "Maximilian Alexander Wellingto",
         true, 2, "long"},
        {"a cut name does not lock a shorter caller",
         "Maximilian Alexander Wellington-Smythe=long\r\n", "Maximilian Alexander Welling", false,
         0, ""},
        {"an = past the line's first 101 characters is in the name",
         padded + std::string(80, '-') + "=x\r\n", padded.c_str(), true, 1, ""},
        {"an empty caller and no empty line", "x=1\r\n", "", false, 0, ""},
        {"an empty caller and a Ctrl-Z after the last line", "x=1\r\n\x1a", "", false, 0, ""},
        {"an empty caller and an empty line", "x=1\r\n\r\nx=2\r\n", "", true, 2, ""},
    };
    TempDir dir;
    const std::string longLine(kTextBufferBytes + 40, '-');
    for (const Case& c : cases) {
        for (size_t filler = kTextBufferBytes - 64; filler <= kTextBufferBytes + 1; ++filler) {
            for (bool afterLongLine : {false, true}) {
                const std::string first = afterLongLine ? longLine + "\r\n" : "";
                dir.Write("KESTOR.LST", first + std::string(filler - 2, '-') + "\r\n" + c.list);
                SCOPED_TRACE(std::string(c.name) + ", split after " +
                             std::to_string(static_cast<int>(kTextBufferBytes - filler)) +
                             (afterLongLine ? ", after a long line" : ""));
                TextFile list;
                ASSERT_EQ(TextOpen(list, "KESTOR.LST"), 0);
                LockReason reason;
                uint16_t line = 0;
                const bool found = FindEntry(c.caller, list, reason, line);
                EXPECT_EQ(TextClose(list), 0);
                EXPECT_EQ(found, c.found);
                if (c.found) {
                    EXPECT_EQ(line, c.line + 1 + (afterLongLine ? 1 : 0));
                    EXPECT_EQ(ToStd(reason), c.reason);
                }
            }
        }
    }
}

// The old entry goes first, because a directory cannot be created over a regular file; removing a
// name that does not exist does no harm.
void MakeDirectory(const std::string& node, const char* name) {
    std::filesystem::remove(node + "/" + name);
    std::filesystem::create_directory(node + "/" + name);
}

// Opening a FIFO to read normally blocks until a writer comes, and none does here, so a door that
// simply opened the list would hang the test.
void MakeFifo(const std::string& node, const char* name) {
    std::filesystem::remove(node + "/" + name);
    mkfifo((node + "/" + name).c_str(), 0644);
}

// Without write permission on a directory its entries can be neither created nor deleted, though
// its files stay readable. Root is not held to these bits, so the read-only cases need an ordinary
// user.
void WriteProtect(const std::string& path) {
    chmod(path.c_str(), 0555);
}

void WriteEnable(const std::string& path) {
    chmod(path.c_str(), 0755);
}

// A lock file the door cannot use ends it with a message naming the file
// and exit code 1, so that the batch file skips the real door; a listed
// caller is still shown the denial screen first.
TEST(LockCheck, AFileItCannotUseEndsWithExitCodeOne) {
    using Setup = std::function<void(const std::string&)>;
    const Setup noRestore = nullptr;
    const Setup markerDirectory = [](const std::string& node) {
        MakeDirectory(node, "KESTOR.USR");
    };
    const Setup readOnlyNode = [](const std::string& node) { WriteProtect(node); };
    const Setup writableNode = [](const std::string& node) { WriteEnable(node); };
    const Setup readOnlyMarker = [](const std::string& node) {
        chmod((node + "/KESTOR.USR").c_str(), 0444);
    };
    const Setup listDirectory = [](const std::string& node) { MakeDirectory(node, "KESTOR.LST"); };
    const Setup listFifo = [](const std::string& node) { MakeFifo(node, "KESTOR.LST"); };
    const Setup listDevice = [](const std::string& node) {
        std::filesystem::remove(node + "/KESTOR.LST");
        std::filesystem::create_symlink("/dev/zero", node + "/KESTOR.LST");
    };
    const Setup markerFifo = [](const std::string& node) { MakeFifo(node, "KESTOR.USR"); };
    struct Case {
        const char* name;
        const char* caller;
        bool stale;
        Setup prepare;
        Setup restore;
        bool denied;
        int code;
        const char* message;  // nullptr: none
    };
    const char* cannotCreate = "\xfe ERROR: Unable to create KESTOR.USR!";
    const char* cannotRemove = "\xfe ERROR: Unable to remove KESTOR.USR!";
    const char* cannotRead = "\xfe ERROR: Unable to read KESTOR.LST!";
    const Case cases[] = {
        {"read-only node, listed", "John Doe", false, readOnlyNode, writableNode, true, 1,
         cannotCreate},
        {"read-only node, not listed", "Jane Roe", false, readOnlyNode, writableNode, false, 0,
         nullptr},
        {"read-only node, stale marker, not listed", "Jane Roe", true, readOnlyNode, writableNode,
         false, 1, cannotRemove},
        {"read-only stale marker, not listed", "Jane Roe", true, readOnlyMarker, noRestore, false,
         1, cannotRemove},
        {"read-only stale marker, listed", "John Doe", true, readOnlyMarker, noRestore, true, 1,
         cannotRemove},
        {"a directory named KESTOR.USR, listed", "John Doe", false, markerDirectory, noRestore,
         true, 1, cannotRemove},
        {"a directory named KESTOR.USR, not listed", "Jane Roe", false, markerDirectory, noRestore,
         false, 1, cannotRemove},
        {"a FIFO named KESTOR.USR is erased as a stale marker", "John Doe", false, markerFifo,
         noRestore, true, 0, nullptr},
        {"a directory named KESTOR.LST", "John Doe", false, listDirectory, noRestore, false, 1,
         cannotRead},
        {"a FIFO named KESTOR.LST", "John Doe", false, listFifo, noRestore, false, 1, cannotRead},
        {"a device named KESTOR.LST", "John Doe", false, listDevice, noRestore, false, 1,
         cannotRead},
    };
    const std::string list = "John Doe=x\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorRun run = RunDoor(c.caller, &list, c.stale, c.prepare, c.restore);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.waited, c.denied);
        if (c.message == nullptr) {
            EXPECT_EQ(run.fault, "");
            EXPECT_TRUE(run.shown.empty());
        } else {
            // In a node that is read-only the run's log cannot be written
            // either, which is said above the fault.
            std::vector<std::string> shown = {c.message};
            if (std::string(c.name).rfind("read-only node", 0) == 0) {
                shown.insert(shown.begin(), "\xfe WARNING: Unable to write KESTOR.LOG!");
            }
            EXPECT_EQ(run.shown, shown);
            // Standard error names the file as the door wrote it, then
            // where on Linux it was looked for.
            const std::string file = std::string(c.message).find("KESTOR.USR") != std::string::npos
                                         ? "KESTOR.USR"
                                         : "KESTOR.LST";
            const std::string said = std::string(c.message).substr(2) + " (on Linux: ";
            EXPECT_EQ(run.fault.substr(0, said.size()), said);
            EXPECT_EQ(run.fault.substr(run.fault.size() - file.size() - 2), "/" + file + ")");
        }
    }
}

// A marker fault found before the denial screen still gives exit code 1
// when the wait for its key ends the door another way (here the sysop's F9;
// a lost carrier or the time limit ends it alike).
TEST(LockCheck, AMarkerFaultOutlastsAnotherEndOfTheDenialScreen) {
    constexpr uint8_t kF9 = 0x43;
    const std::string list = "John Doe=x\r\n";
    // The directory in the marker's place causes the fault before the wait, and F9 then replaces
    // the usual Enter.
    DoorRun run = RunDoor(
        "John Doe", &list, false,
        [](const std::string& node) { MakeDirectory(node, "KESTOR.USR"); }, nullptr,
        [] { HostTest::PushExtendedKey(kF9); });
    EXPECT_TRUE(run.waited);
    // F9 by itself ends the door with code 0, so this fails if the earlier fault is forgotten on
    // that way out.
    EXPECT_EQ(run.code, kExitFault);
    EXPECT_EQ(run.shown.back(), "\xfe ERROR: Unable to remove KESTOR.USR!");
}

// A KESTOR.USR that is a symbolic link, to a file outside the node or to
// nowhere, is a stale marker: the link goes, what it points to stays as it
// was (or is not made), and a listed caller's marker is a file of its own.
TEST(LockCheck, ASymbolicLinkNamedKestorUsrIsRemovedAsAStaleMarker) {
    struct Case {
        const char* name;
        const char* caller;
        bool targetThere;
        bool denied;
    };
    const Case cases[] = {
        {"to a file, listed", "John Doe", true, true},
        {"to a file, not listed", "Jane Roe", true, false},
        {"to nowhere, listed", "John Doe", false, true},
        {"to nowhere, not listed", "Jane Roe", false, false},
    };
    const std::string list = "John Doe=x\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir outside;
        const std::string target = outside.path() + "/target";
        if (c.targetThere) outside.Write("target", "kept");
        bool linkLeft = true;
        DoorRun run = RunDoor(
            c.caller, &list, false,
            [&](const std::string& node) {
                std::filesystem::create_symlink(target, node + "/KESTOR.USR");
            },
            [&](const std::string& node) {
                linkLeft = std::filesystem::is_symlink(node + "/KESTOR.USR");
            });
        EXPECT_EQ(run.code, 0);
        EXPECT_EQ(run.fault, "");
        EXPECT_EQ(run.waited, c.denied);
        EXPECT_FALSE(linkLeft);
        EXPECT_EQ(run.marker, c.denied);
        EXPECT_EQ(std::filesystem::exists(target), c.targetThere);
        std::ifstream kept(target);
        std::string text((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text, c.targetThere ? "kept" : "");
    }
}

TEST(LockCheck, NoListLetsEveryonePassAndRemovesTheMarker) {
    // A list that does not exist counts as an empty one, unlike a KESTOR.LST that exists but
    // cannot be read, which gives exit code 1.
    DoorRun run = RunDoor("John Doe", nullptr, true);
    EXPECT_EQ(run.code, 0);
    EXPECT_FALSE(run.waited);
    EXPECT_FALSE(run.marker);
}

// The date and time before the rest of a log line.
const char* const kStamp = R"(\d{4}-\d\d-\d\d 13:05:09 )";

void SetLogTime(const std::string&) {
    HostTest::SetTime(13, 5, 9);
}

TEST(RunLog, RecordsEachDenialAndEachFaultButNoCallerWhoPasses) {
    using Setup = std::function<void(const std::string&)>;
    const Setup markerDirectory = [](const std::string& node) {
        SetLogTime(node);
        MakeDirectory(node, "KESTOR.USR");
    };
    const Setup listDirectory = [](const std::string& node) {
        SetLogTime(node);
        MakeDirectory(node, "KESTOR.LST");
    };
    // A remote caller on COM1, which has no line on the emulated PC: the
    // Linux program's own start fault.
    const Setup remoteWithoutLine = [](const std::string& node) {
        SetLogTime(node);
        std::ofstream(node + "/DOOR.SYS", std::ios::binary)
            << Lines({"COM1:", "2400", "", "3", "",   "", "", "", "",   "John Doe",
                      "Here",  "555",  "", "",  "10", "", "", "", "60", "GR"});
    };
    struct Case {
        const char* name;
        const char* caller;
        Setup prepare;
        int code;
        const char* line;  // the log's one line after the stamp; nullptr: no log
    };
    const Case cases[] = {
        {"a denial", "John Doe", SetLogTime, 0, R"(node 1 "John Doe" denied: Too Many Complaints)"},
        {"a caller who passes", "Jane Roe", SetLogTime, 0, nullptr},
        {"the exempt name", "Kim Darvoz", SetLogTime, 0, nullptr},
        {"a fault", "Jane Roe", listDirectory, 1,
         R"(node 1 "Jane Roe" fault: ERROR: Unable to read KESTOR\.LST!)"},
        {"a denial that ends at a fault", "John Doe", markerDirectory, 1,
         R"(node 1 "John Doe" denied: Too Many Complaints; fault: ERROR: Unable to remove )"
         R"(KESTOR\.USR!)"},
        {"a start fault of the Linux program", "", remoteWithoutLine, 1,
         R"(node 3 "John Doe" fault: the caller is on COM1, which has no line.*)"},
    };
    unsetenv("KESTOR_EXEMPT");
    unsetenv("KESTOR_LOG");
    const std::string list = "john doe=too many complaints\r\nKim Darvoz=x\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DoorRun run = RunDoor(c.caller, &list, false, c.prepare);
        EXPECT_EQ(run.code, c.code);
        EXPECT_EQ(run.logged, c.line != nullptr);
        if (c.line != nullptr) {
            EXPECT_TRUE(std::regex_match(run.log, std::regex(kStamp + std::string(c.line) + "\n")))
                << run.log;
        }
        EXPECT_TRUE(run.warnings.empty());
    }
}

TEST(RunLog, SettingNamesAnotherLogOrNone) {
    const std::string list = "John Doe=x\r\n";
    struct Case {
        const char* setting;
        const char* file;  // nullptr: none is written
    };
    const Case cases[] = {
        {"OTHER.LOG", "OTHER.LOG"},
        {"C:\\LOGS\\ALL.LOG", "LOGS/ALL.LOG"},
        {"off", nullptr},
        {"OFF", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        setenv("KESTOR_LOG", c.setting, 1);
        std::string written;
        bool defaultLog = true;
        DoorRun run = RunDoor(
            "John Doe", &list, false,
            [](const std::string& node) { std::filesystem::create_directory(node + "/LOGS"); },
            [&](const std::string& node) {
                if (c.file != nullptr) written = ReadFile(node + "/" + c.file);
                defaultLog = std::filesystem::exists(node + "/KESTOR.LOG");
            });
        EXPECT_TRUE(run.marker);
        EXPECT_FALSE(defaultLog);
        if (c.file != nullptr) {
            EXPECT_NE(written.find("\"John Doe\" denied: X\n"), std::string::npos);
        }
        EXPECT_TRUE(run.warnings.empty());
    }
    unsetenv("KESTOR_LOG");
}

// A log that cannot be written leaves the decision, the marker and the
// exit code as they are; the sysop is told once, on the screen and on
// standard error.
TEST(RunLog, ALogThatCannotBeWrittenChangesNothingButAMessage) {
    using Setup = std::function<void(const std::string&)>;
    const Setup readOnlyLog = [](const std::string& node) {
        std::ofstream(node + "/KESTOR.LOG") << "old\n";
        chmod((node + "/KESTOR.LOG").c_str(), 0444);
    };
    const Setup symlinkedLog = [](const std::string& node) {
        std::ofstream(node + "/ELSEWHERE") << "old\n";
        std::filesystem::create_symlink(node + "/ELSEWHERE", node + "/KESTOR.LOG");
    };
    const Setup logDirectory = [](const std::string& node) { MakeDirectory(node, "KESTOR.LOG"); };
    const Setup logFifo = [](const std::string& node) { MakeFifo(node, "KESTOR.LOG"); };
    struct Case {
        const char* name;
        Setup prepare;
        const char* file;  // what must still hold "old\n", or nullptr
    };
    const Case cases[] = {
        {"a read-only log", readOnlyLog, "KESTOR.LOG"},
        {"a symbolic link", symlinkedLog, "ELSEWHERE"},
        {"a directory", logDirectory, nullptr},
        {"a FIFO", logFifo, nullptr},
    };
    unsetenv("KESTOR_LOG");
    const std::string list = "John Doe=x\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string kept;
        DoorRun run = RunDoor("John Doe", &list, true, c.prepare, [&](const std::string& node) {
            if (c.file != nullptr) kept = ReadFile(node + "/" + c.file);
        });
        EXPECT_EQ(run.code, 0);
        EXPECT_TRUE(run.waited);
        EXPECT_TRUE(run.marker);
        if (c.file != nullptr) {
            EXPECT_EQ(kept, "old\n");
        }
        EXPECT_EQ(run.shown, std::vector<std::string>{"\xfe WARNING: Unable to write KESTOR.LOG!"});
        EXPECT_EQ(run.warnings, std::vector<std::string>{"WARNING: Unable to write KESTOR.LOG!"});
        EXPECT_EQ(run.fault, "");
    }
}

}  // namespace
