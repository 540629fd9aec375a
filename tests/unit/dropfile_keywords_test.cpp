// The BBS type keywords of the configuration file choose the drop file: with
// no drop file present, each reader's not-found report names its file.
#include "dropfile_run.h"
#include "platform/host/testing/testing.h"
#include "run/config.h"

namespace {

// Keywords match in either letter case, as "pcb" and "Rbbs" show, but only as a whole: "DOOR32 "
// with its trailing blank and "WWIV4" are refused, and the report quotes them as written.
TEST(BbsTypeKeywords, EachChoosesItsDropFile) {
    struct KeywordCase {
        const char* keyword;
        const char* report;
    };
    const KeywordCase cases[] = {
        {"GAP", "\xfe ERROR: SUB\\DOOR.SYS not found!"},
        {"pcb", "\xfe ERROR: SUB\\PCBOARD.SYS not found!"},
        {"SF", "\xfe ERROR: SUB\\SFDOORS.DAT not found!"},
        {"Rbbs", "\xfe ERROR: SUB\\DORINFO1.DEF not found!"},
        {"WC", "\xfe ERROR: SUB\\CALLINFO.BBS not found!"},
        {"TriBBS", "\xfe ERROR: SUB\\TRIBBS.SYS not found!"},
        {"WWIV", "\xfe ERROR: SUB\\CHAIN.TXT not found!"},
        {"door32", "\xfe ERROR: SUB\\DOOR32.SYS not found!"},
        {"DOOR32 ", "\xfe Error in configuration--invalid BBS type 'DOOR32 '!"},
        {"WWIV4", "\xfe Error in configuration--invalid BBS type 'WWIV4'!"},
    };
    for (const KeywordCase& c : cases) {
        SCOPED_TRACE(c.keyword);
        TempDir dir;
        // The directory is given as "sub", without a backslash, yet the reports name SUB\, so the
        // expected texts also pin how the path is completed and shown.
        dir.Write("KESTOR.CFG", Lines({c.keyword, "sub", "", "", "0"}));
        // The arguments are set in the prepare step because RunReader resets the emulated machine
        // first. The empty path leaves the directory to come from the configuration alone.
        ReaderOutcome outcome =
            RunReader(dir, ReadConfiguration, {}, "", [] { HostTest::SetArgs({"KESTOR.CFG"}); });
        EXPECT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.report, c.report);
    }
}

}  // namespace
