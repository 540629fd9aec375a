// The sysop's status line: both pages with every field at its column, wide
// and negative figures, redraws with and without clearing, and the local
// window, cursor, attribute and cursor shape left as they were.
#include "control/status_line.h"

#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "screen_support.h"

namespace {

constexpr uint8_t kStatusAttr = 0x70;

// A time of day, for the start of the call and the moment of a drawing.
struct Clock {
    int hour, minute, second;
};

// The caller and the clock of one drawing; the defaults are Ann's local
// call, five and a half minutes in.
struct Caller {
    const char* userName = "Ann Smith";
    const char* doorName = "- Kestor -";
    int16_t securityLevel = 20;
    int32_t baudRate = 0;
    int16_t minutesLeft = 60;
    Clock start = {10, 0, 0};
    Clock now = {10, 5, 30};
};

void Apply(const Caller& c) {
    Door.UserName = c.userName;
    Door.DoorName = c.doorName;
    Door.SecurityLevel = c.securityLevel;
    Door.BaudRate = c.baudRate;
    Door.MinutesLeft = c.minutesLeft;
    Door.StartHour = static_cast<uint16_t>(c.start.hour);
    Door.StartMinute = static_cast<uint16_t>(c.start.minute);
    Door.StartSecond = static_cast<uint16_t>(c.start.second);
    HostTest::SetTime(c.now.hour, c.now.minute, c.now.second);
}

const Caller kAnn = {};

std::string AnnRow24(const char* timeOn) {
    return RowOf({{2, "Ann Smith "}, {35, "- Kestor -"}, {66, timeOn}});
}

std::string AnnRow25(const char* speed, int speedColumn, const char* timeLeft) {
    return RowOf(
        {{2, "Security Level: 20"}, {33, "[HOME] For Help"}, {speedColumn, speed}, {66, timeLeft}});
}

struct PageCase {
    const char* name;
    Caller caller;
    std::string row24, row25;
};

// A case shows by its name in the test listing.
void PrintTo(const PageCase& c, std::ostream* out) {
    *out << c.name;
}

const PageCase kPages[] = {
    {"local caller", kAnn, AnnRow24("Time On  :   5"), AnnRow25("(LOCAL)", 52, "Time Left : 55")},
    {"2400 is centred on 55",
     {.baudRate = 2400},
     AnnRow24("Time On  :   5"),
     AnnRow25("(2400)", 52, "Time Left : 55")},
    {"115200 starts a column earlier",
     {.baudRate = 115200},
     AnnRow24("Time On  :   5"),
     AnnRow25("(115200)", 51, "Time Left : 55")},
    {"300 starts at 53",
     {.baudRate = 300},
     AnnRow24("Time On  :   5"),
     AnnRow25("(300)", 53, "Time Left : 55")},
    {"odd and even door names centre on 40",
     {.userName = "Bo", .doorName = "Doors", .securityLevel = 0, .now = {10, 0, 0}},
     RowOf({{2, "Bo "}, {38, "Doors"}, {66, "Time On  :   0"}}),
     RowOf({{2, "Security Level: 0"},
            {33, "[HOME] For Help"},
            {52, "(LOCAL)"},
            {66, "Time Left : 60"}})},
    {"over the limit by five",
     {.minutesLeft = 10, .now = {10, 15, 0}},
     AnnRow24("Time On  :  15"),
     AnnRow25("(LOCAL)", 52, "Time Left : -5")},
    {"minus 100 runs to column 80 and does not scroll",
     {.minutesLeft = 5, .now = {11, 45, 0}},
     AnnRow24("Time On  : 105"),
     AnnRow25("(LOCAL)", 52, "Time Left :-100")},
    {"four-figure allowance",
     {.minutesLeft = 1440, .now = {10, 0, 0}},
     AnnRow24("Time On  :   0"),
     AnnRow25("(LOCAL)", 52, "Time Left :1440")},
    {"a day less a second since the start, past midnight",
     {.minutesLeft = 2000, .start = {23, 0, 0}, .now = {22, 59, 59}},
     AnnRow24("Time On  : 1439"),
     AnnRow25("(LOCAL)", 52, "Time Left :561")},
    {"texts past column 80 are cut there, nothing wraps or scrolls",
     {.userName =
          "Maximilian Alexander Bartholomew Fitzgerald-Hohenzollern of the Seventeen Lakes Region",
      .doorName = "",
      .securityLevel = 32767,
      .minutesLeft = 12345,
      .now = {10, 0, 0}},
     RowOf({{2, "Maximilian Alexander Bartholomew Fitzgerald-Hohenzollern of the Seventeen Lakes"},
            {66, "Time On  :   0"}}),
     RowOf({{2, "Security Level: 32767"},
            {33, "[HOME] For Help"},
            {52, "(LOCAL)"},
            {66, "Time Left :1234"}})},
    {"negative security level, empty names",
     {.userName = "", .doorName = "", .securityLevel = -1, .start = {0, 0, 0}, .now = {0, 0, 0}},
     RowOf({{66, "Time On  :   0"}}),
     RowOf({{2, "Security Level: -1"},
            {33, "[HOME] For Help"},
            {52, "(LOCAL)"},
            {66, "Time Left : 60"}})},
};

void ExpectStatusRows(const std::string& row24, const std::string& row25) {
    EXPECT_EQ(HostTest::RowText(24), row24);
    EXPECT_EQ(HostTest::RowText(25), row25);
    for (int column = 1; column <= 80; ++column) {
        EXPECT_EQ(HostTest::Attr(column, 24), kStatusAttr) << "row 24 column " << column;
        EXPECT_EQ(HostTest::Attr(column, 25), kStatusAttr) << "row 25 column " << column;
    }
}

class CallerPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(CallerPage, FieldsAtTheirColumns) {
    const PageCase& c = GetParam();
    ResetLocalScreen();
    FillRows(1, 25, 'x', 0x07);
    Apply(c.caller);
    DrawStatusLine(true);
    ExpectStatusRows(c.row24, c.row25);
    EXPECT_EQ(HostTest::RowText(23), std::string(80, 'x')) << "the output window is untouched";
}

INSTANTIATE_TEST_SUITE_P(StatusLine, CallerPage, ::testing::ValuesIn(kPages), CaseName<PageCase>);

const std::string kHelp24 =
    RowOf({{2, "[F6] Take 5 Minutes"}, {30, "[ALT]+[D] Drop To DOS"}, {65, "[F9] Quit Door"}});
const std::string kHelp25 = RowOf({{2, "[F7] Give 5 Minutes"}, {30, "[F10] Chat Mode"}});

TEST(StatusLine, HelpPage) {
    ResetLocalScreen();
    Apply(kAnn);
    Door.StatusHelpShown = true;
    DrawStatusLine(true);
    ExpectStatusRows(kHelp24, kHelp25);
}

// Home pressed twice: the cleared redraw leaves nothing of the help page.
TEST(StatusLine, TogglingBackRedrawsTheCallerPageClean) {
    ResetLocalScreen();
    Apply(kAnn);
    Door.StatusHelpShown = true;
    DrawStatusLine(true);
    DrawStatusLine(false);
    ExpectStatusRows(kHelp24, kHelp25);
    Door.StatusHelpShown = false;
    DrawStatusLine(true);
    ExpectStatusRows(AnnRow24("Time On  :   5"), AnnRow25("(LOCAL)", 52, "Time Left : 55"));
}

// Without clearing, the texts go over what is there and nothing else changes.
TEST(StatusLine, RedrawWithoutClearingWritesOnlyTheFields) {
    ResetLocalScreen();
    FillRows(24, 25, '#', 0x4E);
    Apply(kAnn);
    DrawStatusLine(false);
    EXPECT_EQ(HostTest::RowText(24).substr(0, 12), "#Ann Smith #");
    EXPECT_EQ(HostTest::Attr(1, 24), 0x4E);
    EXPECT_EQ(HostTest::Attr(2, 24), kStatusAttr);
    EXPECT_EQ(HostTest::RowText(25).substr(63), "##Time Left : 55#");
    EXPECT_EQ(HostTest::Attr(80, 25), 0x4E);
}

// The figures keep their width, so a later redraw over an earlier one
// reads exactly as a fresh page drawn at the later time.
TEST(StatusLine, RedrawOverwritesFiguresInPlace) {
    ResetLocalScreen();
    Apply({.minutesLeft = 200, .now = {10, 0, 0}});
    DrawStatusLine(true);
    HostTest::SetTime(11, 47, 0);
    DrawStatusLine(false);
    ExpectStatusRows(AnnRow24("Time On  : 107"), AnnRow25("(LOCAL)", 52, "Time Left : 93"));
}

TEST(StatusLine, LeavesWindowCursorAndAttributeAsTheyWere) {
    ResetLocalScreen();
    Apply(kAnn);
    TextGotoXY(7, 9);
    LocalAttr = 0x1E;
    DrawStatusLine(true);
    EXPECT_EQ(TextWhereX(), 7);
    EXPECT_EQ(TextWhereY(), 9);
    EXPECT_EQ(LocalAttr, 0x1E);
    TextPutByte('Z');
    EXPECT_EQ(HostTest::Cell(7, 9), 0x1E00 | 'Z');
    // The window is rows 1-23: row 24 is outside it and a line feed on row
    // 23 scrolls only the door's rows.
    TextGotoXY(1, 24);
    EXPECT_EQ(TextWhereY(), 9);
    TextGotoXY(1, 23);
    TextPutByte('\n');
    ExpectStatusRows(AnnRow24("Time On  :   5"), AnnRow25("(LOCAL)", 52, "Time Left : 55"));
}

// Whatever window was set before, afterwards it is rows 1-23 with the
// cursor at the same place within it.
TEST(StatusLine, AlwaysEndsInTheOutputWindow) {
    ResetLocalScreen();
    Apply(kAnn);
    TextWindow(41, 5, 80, 10);
    TextGotoXY(3, 2);
    DrawStatusLine(false);
    EXPECT_EQ(TextWhereX(), 3);
    EXPECT_EQ(TextWhereY(), 2);
    TextPutByte('Q');
    EXPECT_EQ(HostTest::Cell(3, 2) & 0xFF, 'Q');
    TextGotoXY(1, 23);
    EXPECT_EQ(TextWhereY(), 23);
}

TEST(StatusLine, CursorShapeIsReadOnceAndRestored) {
    ResetLocalScreen();
    SetCursorShape(0x0B0C);
    HideCursor();
    EXPECT_EQ(GetCursorShape(), 0x2000);
    EXPECT_EQ(SavedCursorShape, 0x0B0C);
    SetCursorShape(0x0102);
    RestoreCursor();
    EXPECT_EQ(GetCursorShape(), 0x0B0C) << "the shape is not read again";

    ResetLocalScreen();
    SetCursorShape(0x0D0E);
    RestoreCursor();
    EXPECT_EQ(SavedCursorShape, 0x0D0E) << "the first call of either reads it";
    EXPECT_EQ(GetCursorShape(), 0x0D0E);

    ResetLocalScreen();
    DrawStatusLine(true);
    EXPECT_EQ(GetCursorShape(), 0x0607) << "drawing hides and restores the cursor";
}

}  // namespace
