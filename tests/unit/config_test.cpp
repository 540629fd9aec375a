// The configuration file: keywords, the drop-file path, the locked speed,
// the local logon and the four fatal messages.
#include "run/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/fatal.h"
#include "door/state.h"
#include "fixture.h"
#include "platform/host/testing/testing.h"

namespace {

// The line under an invalid type's message.
const std::string kValidTypes = "\xfe Valid BBS types: GAP PCB SF RBBS WC TRIBBS WWIV DOOR32";

// code holds what HostTest::RunToExit returned: -1 where ReadConfiguration came back normally,
// otherwise the exit code it ended with. rows holds the screen text as Configure took it. The
// parsed settings are not copied here; the tests read them from the global Door after the call.
struct Outcome {
    int code;
    std::vector<std::string> rows;
};

// Runs ReadConfiguration with the arguments over a node that holds the
// configuration file (unless it is empty) and a DOOR.SYS in BBS/.
Outcome Configure(const std::vector<std::string>& args, const std::string& config,
                  const std::string& keys = "") {
    TempDir dir;
    HostTest::Reset();
    HostTest::SetDrives("C=" + dir.path());
    HostTest::SetArgs(args);
    HostTest::PushKeys(keys);
    if (!config.empty()) dir.Write("KESTOR.CFG", config);
    // DOOR.SYS is written even when there is no configuration file. It lies under BBS, so a run
    // reaches it only when the second configuration line is C:\BBS. The user name is its tenth
    // line.
    dir.Write("BBS/DOOR.SYS", Lines({"COM0:", "0", "", "1", "", "", "", "", "", "Jane Roe"}));
    int code = HostTest::RunToExit(ReadConfiguration);
    return {code, ShownRows()};
}

TEST(Configuration, KeywordsAreComparedUpperCasedAndWhole) {
    struct Case {
        const char* type;
        bool valid;
    };
    const Case cases[] = {{"gap", true},   {"Gap", true},      {"GAP", true}, {" GAP", false},
                          {"GAP ", false}, {"DOORSYS", false}, {"", false}};
    for (const Case& c : cases) {
        Outcome out = Configure({"KESTOR.CFG"}, Lines({c.type, "C:\\BBS"}));
        if (c.valid) {
            EXPECT_EQ(out.code, -1) << c.type;
            EXPECT_EQ(ToStd(Door.UserName), "Jane Roe") << c.type;
        } else {
            EXPECT_EQ(out.code, kExitFault) << c.type;
            std::string upper = ToStd(UpperCase(c.type));
            ASSERT_EQ(out.rows.size(), 2u) << c.type;
            EXPECT_EQ(out.rows[0],
                      "\xfe Error in configuration--invalid BBS type '" + upper + "'!");
            EXPECT_EQ(out.rows[1], kValidTypes) << "the sysop learns which types there are";
        }
    }
}

TEST(Configuration, DropFilePathEndsInABackslash) {
    // A missing backslash is added, one already there is not doubled, the letters keep their case,
    // and an empty line gives a backslash alone.
    const char* cases[][2] = {
        {"C:\\BBS", "C:\\BBS\\"}, {"C:\\BBS\\", "C:\\BBS\\"}, {"", "\\"}, {"c:\\bbs", "c:\\bbs\\"}};
    for (const auto& c : cases) {
        // XX is no valid type, and the outcome is ignored on purpose: the path must be stored even
        // in a run that ends with the type error.
        Configure({"KESTOR.CFG"}, Lines({"XX", c[0]}));
        EXPECT_EQ(ToStd(Door.DropFilePath), c[1]) << c[0];
    }
}

TEST(Configuration, LockedSpeedIsANumberThatMayStandLater) {
    struct Case {
        std::vector<std::string> lines;
        int code;
        int32_t locked;
    };
    // The number is looked for from the fifth line on, past an empty line if need be. A dollar
    // sign marks hexadecimal and text after the number is ignored: $4B00 is 4 * 4096 + 11 * 256 =
    // 19200. No line at all means 0, not locked, but a word in place of the number is fatal.
    const Case cases[] = {
        {{"GAP", "C:\\BBS", "a", "b", "19200"}, -1, 19200},
        {{"GAP", "C:\\BBS", "a", "b", "", "19200"}, -1, 19200},
        {{"GAP", "C:\\BBS", "a", "b", "$4B00 fast"}, -1, 19200},
        {{"GAP", "C:\\BBS"}, -1, 0},
        {{"GAP", "C:\\BBS", "a", "b", "0"}, -1, 0},
        {{"GAP", "C:\\BBS", "a", "b", "fast"}, kExitFault, 0},
    };
    for (const Case& c : cases) {
        Outcome out = Configure({"KESTOR.CFG"}, Lines(c.lines));
        EXPECT_EQ(out.code, c.code) << c.lines.back();
        EXPECT_EQ(Door.LockedBaud, c.locked) << c.lines.back();
        if (c.code == kExitFault) {
            EXPECT_EQ(out.rows,
                      std::vector<std::string>{"\xfe Error in configuration file 'KESTOR.CFG'!"});
        } else if (c.locked != 0) {
            // The nonzero cases all expect 19200, so the text can be fixed. Only the last row is
            // compared.
            EXPECT_EQ(out.rows.back(), "\xfe Serial port locked at: 19200");
        } else {
            EXPECT_TRUE(out.rows.empty());
        }
    }
}

// A file saved on Unix reads as the same five lines; the DOOR.SYS it names
// is found and an error names the type line alone.
TEST(Configuration, UnixLineEndsReadAsDosOnes) {
    struct Case {
        const char* name;
        std::string config;
        int code;
        std::string type;  // the path read, or the invalid type's message
    };
    const Case cases[] = {
        {"LF throughout", "GAP\nC:\\BBS\nfree\nfree\n2400\n", -1, "C:\\BBS\\"},
        {"mixed with CR LF", "GAP\r\nC:\\BBS\nfree\r\nfree\n2400\n", -1, "C:\\BBS\\"},
        {"an invalid type names its line only", "GAPX\nC:\\BBS\n\n\n0\n", kExitFault,
         "\xfe Error in configuration--invalid BBS type 'GAPX'!"},
    };
    for (const Case& c : cases) {
        Outcome out = Configure({"KESTOR.CFG"}, c.config);
        EXPECT_EQ(out.code, c.code) << c.name;
        if (c.code == -1) {
            EXPECT_EQ(ToStd(Door.DropFilePath), c.type) << c.name;
            EXPECT_EQ(Door.LockedBaud, 2400) << c.name;
            EXPECT_EQ(ToStd(Door.UserName), "Jane Roe") << c.name;
        } else {
            EXPECT_EQ(out.rows, (std::vector<std::string>{c.type, kValidTypes})) << c.name;
        }
    }
}

TEST(Configuration, FatalMessagesNameTheFileAsTyped) {
    Outcome none = Configure({}, "");
    EXPECT_EQ(none.code, kExitFault);
    EXPECT_EQ(none.rows, std::vector<std::string>{
                             "\xfe ERROR: Config file name not specified on command line!"});
    Outcome missing = Configure({"node1.cfg"}, "");
    EXPECT_EQ(missing.code, kExitFault);
    EXPECT_EQ(missing.rows,
              std::vector<std::string>{"\xfe ERROR: Unable to open file 'node1.cfg'!"});
    EXPECT_GE(HostTest::Beeps(), 2);
}

// No configuration file is written, so an attempt to open one would show the error row instead of
// the usage. Asking for help is no fault: the exit code is 0 and nothing beeps.
TEST(Configuration, SlashQuestionMarkShowsTheUsageAndReadsNoFile) {
    Outcome out = Configure({"/?"}, "");
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.rows, std::vector<std::string>{"Usage: KESTOR.COM config-file [/L | irq]"});
    EXPECT_EQ(HostTest::Beeps(), 0);
}

// The keys hold two empty answers before the name, so the prompt appears three times and only the
// last row carries text.
TEST(Configuration, LocalLogonAsksUntilANameIsTyped) {
    // The type line is not examined and no drop file is read.
    Outcome out = Configure({"KESTOR.CFG", "/l"},
                            Lines({"NOTATYPE", "C:\\NOWHERE", "", "", "2400"}), "\r\rSysop Sam\r");
    EXPECT_EQ(out.code, -1);
    EXPECT_EQ(ToStd(Door.UserName), "Sysop Sam");
    // The speed is 0, which marks a local run, although the file's fifth line says 2400. The exact
    // rows below also rule out a locked speed message.
    EXPECT_EQ(Door.BaudRate, 0);
    EXPECT_EQ(Door.MinutesLeft, 60);
    EXPECT_EQ(out.rows,
              (std::vector<std::string>{
                  "\xfe Local Logon", "\xfe Please enter your name:",
                  "\xfe Please enter your name:", "\xfe Please enter your name: Sysop Sam"}));
}

// The error is the only row, so the file is opened before the name is asked for. The switch is a
// capital here and small in the test above; both count.
TEST(Configuration, LocalLogonStillNeedsTheFile) {
    Outcome out = Configure({"KESTOR.CFG", "/L"}, "");
    EXPECT_EQ(out.code, kExitFault);
    EXPECT_EQ(out.rows, std::vector<std::string>{"\xfe ERROR: Unable to open file 'KESTOR.CFG'!"});
}

}  // namespace
