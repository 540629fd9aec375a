// The sysop's check of a lock list: each entry as the door compares it, the
// warnings of entries that do not do what they seem to, and the dry run of
// the door's decision for a caller's name.
#include "lock/list_check.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "platform/host/testing/testing.h"

namespace {

std::vector<std::string> said;

void Collect(StrRef line) {
    said.push_back(ToStd(line));
}

struct CheckRun {
    int code;
    std::vector<std::string> lines;
};

// The check over a list of these bytes in a fresh directory.
CheckRun RunCheck(const std::string& list, const char* caller = nullptr) {
    TempDir dir;
    HostTest::Reset();
    HostTest::SetDrives("C=" + dir.path());
    dir.Write("KESTOR.LST", list);
    said.clear();
    const int code =
        CheckLockList("KESTOR.LST", caller == nullptr ? "" : caller, caller != nullptr, Collect);
    return {code, said};
}

std::vector<std::string> Warnings(const CheckRun& run) {
    std::vector<std::string> warnings;
    for (const std::string& line : run.lines) {
        if (line.find("warning: ") != std::string::npos) warnings.push_back(line);
    }
    return warnings;
}

TEST(ListCheck, WarnsOfEntriesThatDoNotDoWhatTheySeemTo) {
    struct Case {
        const char* name;
        std::string list;
        std::vector<std::string> warnings;  // each the start of one warning line
    };
    const Case cases[] = {
        {"plain entries", Lines({"John Doe=flooding", "Bad Actor"}), {}},
        {"an empty line",
         Lines({"John Doe=x", "", "Jane Roe=y"}),
         {"line 2: warning: the name is empty"}},
        {"a reason without a name", Lines({"=no name"}), {"line 1: warning: the name is empty"}},
        {"a line of blanks", Lines({"John Doe=x", "   "}), {"line 2: warning: the line is blanks"}},
        {"blanks before the equals sign",
         Lines({"John Doe =Bad manners"}),
         {"line 1: warning: the name ends in a blank"}},
        {"a name cut at 30",
         Lines({"Maximilian Alexander Wellington-Smythe=x"}),
         {"line 1: warning: the name is longer than 30 characters: the door compares its first "
          "30, \"Maximilian Alexander Wellingto\", and locks every caller whose name begins"}},
        {"two entries that compare equal",
         Lines({"john doe=first", "Jane Roe=x", "John Doe=b"}),
         {"line 3: warning: the entry compares equal to line 1, which comes first"}},
        {"an entry that a cut one before it locks",
         Lines({"Maximilian Alexander Wellington-Smythe=x", "Maximilian Alexander Wellington=y"}),
         {"line 1: warning: the name is longer than 30", "line 2: warning: the name is longer",
          "line 2: warning: the entry compares equal to line 1"}},
        {"entries that differ in letter case alone compare equal",
         Lines({"JOHN DOE=x", "john doe=y"}),
         {"line 2: warning: the entry compares equal to line 1, which comes first and wins"}},
        {"text after the Ctrl-Z",
         Lines({"John Doe=x"}) + "\x1a" + Lines({"Jane Roe=y", "", "z"}),
         {"line 2: warning: the Ctrl-Z on this line ends the list: the door never reads the 2 "
          "lines of text after it, from line 2 on"}},
        {"a Ctrl-Z at the end alone", Lines({"John Doe=x"}) + "\x1a", {}},
        {"LF line ends count lines as the door does",
         "a=1\nb=2\n\x1a\nc=3\n",
         {"line 3: warning: the Ctrl-Z on this line ends the list: the door never reads the 1 "
          "line of text after it, from line 4 on"}},
        {"an empty list is one empty line", "", {"line 1: warning: the name is empty"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CheckRun run = RunCheck(c.list);
        const std::vector<std::string> warnings = Warnings(run);
        ASSERT_EQ(warnings.size(), c.warnings.size()) << ::testing::PrintToString(run.lines);
        for (size_t i = 0; i < warnings.size(); ++i) {
            EXPECT_EQ(warnings[i].substr(0, c.warnings[i].size()), c.warnings[i]);
        }
        EXPECT_EQ(run.code, c.warnings.empty() ? 0 : 1);
        const std::string summary = c.warnings.empty() ? "No warnings."
                                    : c.warnings.size() == 1
                                        ? "1 warning."
                                        : std::to_string(c.warnings.size()) + " warnings.";
        EXPECT_EQ(run.lines.back(), summary);
    }
}

TEST(ListCheck, ListsEachEntryAsTheDoorComparesIt) {
    const CheckRun run =
        RunCheck(Lines({"john doe=too many complaints", "Bad Actor", "x=" + std::string(80, 'r')}));
    const std::vector<std::string> expected = {
        "KESTOR.LST, each entry as the door compares it:",
        "line 1: \"John Doe\" = \"Too Many Complaints\"",
        "line 2: \"Bad Actor\" = \"Unknown!\"",
        "line 3: \"X\" = \"R" + std::string(69, 'r') + "\"",
        "No warnings.",
    };
    EXPECT_EQ(run.lines, expected);
}

TEST(ListCheck, SaysWhetherTheDoorWouldLockACaller) {
    const std::string list =
        Lines({"Bad Actor=flooding", "Maximilian Alexander Wellington-Smythe=rude",
               "john doe=too many complaints", "Kim Darvoz=listed anyway"});
    struct Case {
        const char* caller;
        const char* verdict;
    };
    const Case cases[] = {
        {"John Doe", "\"John Doe\" would be locked by line 3: Too Many Complaints"},
        {"Maximilian Alexander Wellingtonian",
         "\"Maximilian Alexander Wellingtonian\" would be locked by line 2: Rude"},
        {"JOHN DOE", "\"JOHN DOE\" would be locked by line 3: Too Many Complaints"},
        {"Jane Roe", "\"Jane Roe\" passes: no entry locks this name"},
        {"Kim Darvoz", "\"Kim Darvoz\" passes: the exempt name always passes"},
    };
    unsetenv("KESTOR_EXEMPT");
    for (const Case& c : cases) {
        const CheckRun run = RunCheck(list, c.caller);
        ASSERT_FALSE(run.lines.empty());
        EXPECT_EQ(run.lines.back(), c.verdict);
    }
}

TEST(ListCheck, AMissingListIsAWarning) {
    TempDir dir;
    HostTest::Reset();
    HostTest::SetDrives("C=" + dir.path());
    said.clear();
    EXPECT_EQ(CheckLockList("KESTOR.LST", "John Doe", true, Collect), 1);
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[0], "KESTOR.LST: no such file; without it the door lets every caller pass");
    EXPECT_EQ(said[2], "\"John Doe\" passes: no entry locks this name");
}

}  // namespace
