// The caller output primitives as the local screen shows them: the colour
// reset and restore around each line end, cursor positioning and clearing,
// and AnsiEnabled gating every sequence.
#include "control/output.h"

#include <gtest/gtest.h>

#include <string>

#include "screen_support.h"

namespace {

struct LineEndCase {
    const char* name;
    bool ansi;
    uint8_t attr;  // LocalAttr before
    const char* text;
    uint8_t textAttr;    // what the text shows in
    uint8_t newRowAttr;  // the row that the line end scrolls in
    uint8_t attrAfter;
};

// From the bottom row, so that the line end scrolls and the new row shows
// the attribute current at the line end.
TEST(DoorWriteLn, LineEndInLightGreyThenTheColourBack) {
    const LineEndCase cases[] = {
        {"colour restored", true, 0x1E, "Hi", 0x1E, 0x07, 0x1E},
        {"blink restored too", true, 0x9C, "Hi", 0x9C, 0x07, 0x9C},
        {"empty text, line end only", true, 0x4E, "", 0x4E, 0x07, 0x4E},
        {"a colour inside the text counts", true, 0x07, "\x1b[1;31mHi", 0x0C, 0x07, 0x0C},
        {"without ANSI the line end keeps the colour", false, 0x1E, "Hi", 0x1E, 0x1E, 0x1E},
    };
    for (const LineEndCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLocalScreen();
        FillRows(1, 25, '.', 0x07);
        Door.AnsiEnabled = c.ansi;
        LocalAttr = c.attr;
        TextGotoXY(1, 23);
        DoorWriteLn(c.text);
        EXPECT_EQ(TextWhereX(), 1);
        EXPECT_EQ(TextWhereY(), 23);
        EXPECT_EQ(LocalAttr, c.attrAfter);
        if (*c.text != '\0') {
            EXPECT_EQ(HostTest::RowText(22).substr(0, 3), "Hi.");
            EXPECT_EQ(HostTest::Attr(1, 22), c.textAttr);
        }
        EXPECT_EQ(HostTest::RowText(23), std::string(80, ' '));
        EXPECT_EQ(HostTest::Attr(1, 23), c.newRowAttr);
        EXPECT_EQ(HostTest::Attr(80, 23), c.newRowAttr);
        EXPECT_EQ(HostTest::RowText(24), std::string(80, '.')) << "the status rows stay";
    }
}

struct GotoCase {
    bool ansi;
    int16_t column, row;
    int endColumn, endRow;
};

TEST(DoorGotoXY, MovesOnlyWithAnsi) {
    const GotoCase cases[] = {
        {true, 5, 10, 5, 10}, {true, 1, 23, 1, 23}, {true, 80, 1, 80, 1},
        {true, 5, 24, 9, 9},  {true, 0, 5, 9, 9},   {false, 5, 10, 9, 9},
    };
    for (const GotoCase& c : cases) {
        ResetLocalScreen();
        FillRows(1, 25, '.', 0x07);
        Door.AnsiEnabled = c.ansi;
        TextGotoXY(9, 9);
        DoorGotoXY(c.column, c.row);
        EXPECT_EQ(TextWhereX(), c.endColumn) << c.column << "," << c.row << " ansi " << c.ansi;
        EXPECT_EQ(TextWhereY(), c.endRow) << c.column << "," << c.row << " ansi " << c.ansi;
        EXPECT_EQ(HostTest::RowText(9), std::string(80, '.')) << "nothing is shown";
    }
}

struct ClearCase {
    const char* name;
    bool ansi;
    std::string sent;  // what the caller receives
};

// With ANSI the caller gets ED 2 and then the cursor home, since a terminal
// of the VT100 kind leaves the cursor in place on ED 2; without, a form
// feed. Either way the local window clears in the current colour with the
// cursor home, and the status line is redrawn over its rows.
TEST(DoorClearScreen, ClearsBothScreensHomesAndRedrawsTheStatusLine) {
    const ClearCase cases[] = {
        {"ANSI: erase the display, then the cursor home", true, "\x1b[2J\x1b[H"},
        {"no ANSI: a form feed", false, "\x0c"},
    };
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRemoteDoor();
        FillRows(1, 25, '.', 0x07);
        Door.AnsiEnabled = c.ansi;
        Door.UserName = "Ann Smith";
        LocalAttr = 0x1E;
        TextGotoXY(10, 10);
        HostTest::CallerReceived(1);
        DoorClearScreen();
        EXPECT_EQ(HostTest::CallerReceived(1), c.sent);
        EXPECT_EQ(TextWhereX(), 1);
        EXPECT_EQ(TextWhereY(), 1);
        EXPECT_EQ(LocalAttr, 0x1E);
        for (int row : {1, 12, 23}) {
            EXPECT_EQ(HostTest::RowText(row), std::string(80, ' '));
            EXPECT_EQ(HostTest::Attr(40, row), 0x1E);
        }
        EXPECT_EQ(HostTest::RowText(24).substr(0, 12), ".Ann Smith .") << "not cleared first";
        EXPECT_EQ(HostTest::RowText(25).substr(32, 15), "[HOME] For Help");
        ComClose();
    }
}

struct ColorCase {
    bool ansi;
    int16_t foreground, background;
    int16_t currentForeground, currentBackground;
};

TEST(DoorSetColor, SetsTheColourOnlyWithAnsi) {
    const ColorCase cases[] = {
        {true, 14, 1, 14, 1},
        {true, 12, 9, 12, 9},
        {true, 0, 7, 0, 7},
        {false, 14, 1, 7, 0},
    };
    for (const ColorCase& c : cases) {
        ResetLocalScreen();
        Door.AnsiEnabled = c.ansi;
        DoorSetColor(c.foreground, c.background);
        EXPECT_EQ(CurrentForeground(), c.currentForeground) << c.foreground << " ansi " << c.ansi;
        EXPECT_EQ(CurrentBackground(), c.currentBackground) << c.background << " ansi " << c.ansi;
    }
}

}  // namespace
