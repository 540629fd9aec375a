// The lock list: splitting and capitalising entries, and the whole check as
// the door runs it, with the denial screen read while it waits for the key.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "door/fatal.h"
#include "door/state.h"
#include "fixture.h"
#include "lock/lock_list.h"
#include "platform/host/host.h"
#include "platform/host/testing/testing.h"
#include "platform/program.h"

namespace {

TEST(LockList, SplitsAtTheFirstEqualsSign) {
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

struct DoorRun {
    int code = -2;
    bool marker = false;
    bool waited = false;              // the denial screen asked for a key
    std::vector<std::string> screen;  // rows 1-25 while it waited
    std::vector<std::string> shown;   // the rows that hold text at the end
    std::string fault;                // what went to standard error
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
    if (restore) restore(dir.path());
    run.marker = std::filesystem::is_regular_file(dir.path() + "/KESTOR.USR");
    return run;
}

std::string Trimmed(const std::string& row) {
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
    const Case cases[] = {
        {"John Doe=too many complaints\r\n", "Reason: Too Many Complaints"},
        {"John Doe=\r\n", "Reason: Unknown!"},
        {"John Doe= \r\n", "Reason: Unknown!"},
        {"John Doe\r\n", "Reason: Unknown!"},
        {"John Doe=" + std::string(80, 'r') + "\r\n", "Reason: R" + std::string(69, 'r')},
    };
    for (const Case& c : cases) {
        DoorRun run = RunDoor("John Doe", &c.list);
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

void MakeDirectory(const std::string& node, const char* name) {
    std::filesystem::remove(node + "/" + name);
    std::filesystem::create_directory(node + "/" + name);
}

void MakeFifo(const std::string& node, const char* name) {
    std::filesystem::remove(node + "/" + name);
    mkfifo((node + "/" + name).c_str(), 0644);
}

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
            EXPECT_EQ(run.shown, std::vector<std::string>{c.message});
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
    DoorRun run = RunDoor(
        "John Doe", &list, false,
        [](const std::string& node) { MakeDirectory(node, "KESTOR.USR"); }, nullptr,
        [] { HostTest::PushExtendedKey(kF9); });
    EXPECT_TRUE(run.waited);
    EXPECT_EQ(run.code, kExitFault);
    EXPECT_EQ(run.shown.back(), "\xfe ERROR: Unable to remove KESTOR.USR!");
}

TEST(LockCheck, NoListLetsEveryonePassAndRemovesTheMarker) {
    DoorRun run = RunDoor("John Doe", nullptr, true);
    EXPECT_EQ(run.code, 0);
    EXPECT_FALSE(run.waited);
    EXPECT_FALSE(run.marker);
}

}  // namespace
