// The local ANSI interpreter: every sequence it knows, the ones it drops,
// control bytes, its states across writes and the colour sequences it reads.
// Each row runs three ways (its own pieces, one write, byte by byte), which
// must all give the same screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "screen/ansi_color.h"
#include "screen_support.h"

using namespace std::string_literals;

namespace {

constexpr char kFill = '.';
constexpr uint8_t kFillAttr = 0x1F;

// Cells that differ from the fill: text from a column of a row in one attr.
struct Span {
    int column, row;
    std::string text;
    uint8_t attr;
};

struct RenderCase {
    const char* name;
    int column, row;  // cursor before, in the output window
    uint8_t attr;     // LocalAttr before
    std::vector<std::string> writes;
    int endColumn, endRow;
    uint8_t endAttr;
    std::vector<Span> cells;
    std::string pending = "";  // AnsiPending afterwards
    int beeps = 0;
};

std::string Blanks(int n) {
    return std::string(n, ' ');
}

// The whole output window blank in attr; the status rows keep the fill.
std::vector<Span> ClearedWindow(uint8_t attr) {
    std::vector<Span> spans;
    for (int row = 1; row <= 23; ++row) spans.push_back({1, row, Blanks(80), attr});
    return spans;
}

const RenderCase kCases[] = {
    // Text and the teletype's controls.
    {"text takes LocalAttr", 1, 1, 0x1E, {"Hi"}, 3, 1, 0x1E, {{1, 1, "Hi", 0x1E}}},
    {"block glyphs and low control glyphs show",
     1,
     1,
     0x07,
     {"\xb0\xb1\xb2\xdb\x01\x1f"},
     7,
     1,
     0x07,
     {{1, 1, "\xb0\xb1\xb2\xdb\x01\x1f", 0x07}}},
    {"CR LF", 5, 3, 0x07, {"ab\r\ncd"}, 3, 4, 0x07, {{5, 3, "ab", 0x07}, {1, 4, "cd", 0x07}}},
    {"wrap at column 80",
     79,
     2,
     0x07,
     {"xyz"},
     2,
     3,
     0x07,
     {{79, 2, "xy", 0x07}, {1, 3, "z", 0x07}}},
    {"LF on row 23 scrolls the window only, new row in LocalAttr",
     1,
     23,
     0x1E,
     {"A\n"},
     2,
     23,
     0x1E,
     {{1, 22, "A", 0x1E}, {1, 23, Blanks(80), 0x1E}}},
    {"bell sounds and shows nothing", 4, 4, 0x07, {"\a"}, 4, 4, 0x07, {}, "", 1},
    {"NUL shows nothing", 1, 1, 0x07, {"a\0b"s}, 3, 1, 0x07, {{1, 1, "ab", 0x07}}},
    {"backspace blanks the cell to the left", 5, 2, 0x4E, {"\b"}, 4, 2, 0x4E, {{4, 2, " ", 0x4E}}},
    {"DEL acts as backspace", 5, 2, 0x07, {"\x7f"}, 4, 2, 0x07, {{4, 2, " ", 0x07}}},
    {"backspace in column 1 does nothing", 1, 2, 0x07, {"\b\x7f"}, 1, 2, 0x07, {}},
    {"backspace after text", 1, 1, 0x07, {"abc\b"}, 3, 1, 0x07, {{1, 1, "ab ", 0x07}}},
    {"tab from column 1", 1, 6, 0x07, {"\t"}, 9, 6, 0x07, {{1, 6, Blanks(8), 0x07}}},
    {"tab from column 8 writes one blank", 8, 6, 0x07, {"\t"}, 9, 6, 0x07, {{8, 6, " ", 0x07}}},
    {"tab from column 9", 9, 6, 0x07, {"\tx"}, 18, 6, 0x07, {{9, 6, Blanks(8) + "x", 0x07}}},
    {"tab that wraps ends in column 1",
     75,
     6,
     0x07,
     {"\t"},
     1,
     7,
     0x07,
     {{75, 6, Blanks(6), 0x07}}},
    {"tab in column 80", 80, 6, 0x07, {"\t"}, 1, 7, 0x07, {{80, 6, " ", 0x07}}},
    {"form feed clears the window", 10, 5, 0x1E, {"\f"}, 1, 1, 0x1E, ClearedWindow(0x1E)},

    // ESC not followed by "[".
    {"ESC x shows both", 1, 1, 0x07, {"\x1bx"}, 3, 1, 0x07, {{1, 1, "\x1bx", 0x07}}},
    {"ESC ESC [ K shows one ESC, then clears",
     3,
     2,
     0x07,
     {"\x1b\x1b[K"},
     4,
     2,
     0x07,
     {{3, 2, "\x1b" + Blanks(77), 0x07}}},
    {"ESC CR shows ESC, then returns", 4, 2, 0x07, {"\x1b\r"}, 1, 2, 0x07, {{4, 2, "\x1b", 0x07}}},
    {"ESC tab shows the tab glyph", 1, 1, 0x07, {"\x1b\t"}, 3, 1, 0x07, {{1, 1, "\x1b\t", 0x07}}},
    {"ESC form feed shows its glyph, no clear",
     1,
     1,
     0x07,
     {"\x1b\f"},
     3,
     1,
     0x07,
     {{1, 1, "\x1b\f", 0x07}}},
    {"ESC NUL shows glyph 0", 1, 1, 0x07, {"\x1b\0"s}, 3, 1, 0x07, {{1, 1, "\x1b\0"s, 0x07}}},
    {"ESC backspace steps back onto the ESC",
     5,
     1,
     0x07,
     {"\x1b\b"},
     5,
     1,
     0x07,
     {{5, 1, "\x1b", 0x07}}},

    // ESC [ with no parameters.
    {"EL clears to the end of the line",
     5,
     3,
     0x1E,
     {"\x1b[K"},
     5,
     3,
     0x1E,
     {{5, 3, Blanks(76), 0x1E}}},
    {"CUP home", 10, 5, 0x07, {"\x1b[H"}, 1, 1, 0x07, {}},
    {"F homes as H", 10, 5, 0x07, {"\x1b[F"}, 1, 1, 0x07, {}},
    {"CUU", 5, 5, 0x07, {"\x1b[A"}, 5, 4, 0x07, {}},
    {"CUD", 5, 5, 0x07, {"\x1b[B"}, 5, 6, 0x07, {}},
    {"CUF", 5, 5, 0x07, {"\x1b[C"}, 6, 5, 0x07, {}},
    {"CUB", 5, 5, 0x07, {"\x1b[D"}, 4, 5, 0x07, {}},
    {"CUU on row 1 stays", 5, 1, 0x07, {"\x1b[A"}, 5, 1, 0x07, {}},
    {"CUD on row 23 stays, no scroll", 5, 23, 0x07, {"\x1b[B"}, 5, 23, 0x07, {}},
    {"CUF in column 80 stays", 80, 5, 0x07, {"\x1b[C"}, 80, 5, 0x07, {}},
    {"CUB in column 1 stays", 1, 5, 0x07, {"\x1b[D"}, 1, 5, 0x07, {}},
    {"ESC [ J, ESC [ m and ESC [ f are dropped",
     7,
     7,
     0x1E,
     {"\x1b[J\x1b[m\x1b[f"},
     7,
     7,
     0x1E,
     {}},
    {"ESC [ ; 5 H shows 5H", 3, 3, 0x07, {"\x1b[;5H"}, 5, 3, 0x07, {{3, 3, "5H", 0x07}}},
    {"ESC [ ? 7 h shows 7h", 1, 1, 0x07, {"\x1b[?7h"}, 3, 1, 0x07, {{1, 1, "7h", 0x07}}},

    // Saved position.
    {"SCP, moves, RCP returns", 7, 4, 0x07, {"\x1b[s\x1b[10;20H\x1b[3B\x1b[u"}, 7, 4, 0x07, {}},
    {"RCP before any SCP goes to (1, 1)", 10, 10, 0x07, {"\x1b[u"}, 1, 1, 0x07, {}},
    {"ESC [ 1 s saves nothing", 7, 4, 0x07, {"\x1b[1s\x1b[10;20H\x1b[u"}, 1, 1, 0x07, {}},

    // CUP and HVP with parameters.
    {"row and column", 1, 1, 0x07, {"\x1b[5;10H"}, 10, 5, 0x07, {}},
    {"row alone goes to column 1", 9, 9, 0x07, {"\x1b[5H"}, 1, 5, 0x07, {}},
    {"row ; without a column does nothing", 9, 9, 0x07, {"\x1b[5;H"}, 9, 9, 0x07, {}},
    {"row outside the window does nothing", 9, 9, 0x07, {"\x1b[30;5H"}, 9, 9, 0x07, {}},
    {"column outside the window does nothing", 9, 9, 0x07, {"\x1b[5;81H"}, 9, 9, 0x07, {}},
    {"row 0 does nothing", 9, 9, 0x07, {"\x1b[0;5H"}, 9, 9, 0x07, {}},
    {"bottom right corner", 1, 1, 0x07, {"\x1b[23;80H"}, 80, 23, 0x07, {}},
    {"F with parameters", 1, 1, 0x07, {"\x1b[5;10F"}, 10, 5, 0x07, {}},
    {"lower-case f is dropped", 1, 1, 0x07, {"\x1b[5;10f"}, 1, 1, 0x07, {}},
    {"a third parameter is ignored", 1, 1, 0x07, {"\x1b[5;10;7H"}, 10, 5, 0x07, {}},
    {"row 261 is row 5 by its low byte", 1, 1, 0x07, {"\x1b[261;10H"}, 10, 5, 0x07, {}},

    // Relative moves by n.
    {"CUU by 3", 5, 5, 0x07, {"\x1b[3A"}, 5, 2, 0x07, {}},
    {"CUU past row 1 stays", 5, 5, 0x07, {"\x1b[10A"}, 5, 5, 0x07, {}},
    {"CUD by 3", 5, 5, 0x07, {"\x1b[3B"}, 5, 8, 0x07, {}},
    {"CUD past row 23 stays", 5, 5, 0x07, {"\x1b[20B"}, 5, 5, 0x07, {}},
    {"CUF by 4", 5, 5, 0x07, {"\x1b[4C"}, 9, 5, 0x07, {}},
    {"CUB by 4", 5, 5, 0x07, {"\x1b[4D"}, 1, 5, 0x07, {}},
    {"CUB past column 1 stays", 5, 5, 0x07, {"\x1b[5D"}, 5, 5, 0x07, {}},
    {"CUU by 0 stays", 5, 5, 0x07, {"\x1b[0A"}, 5, 5, 0x07, {}},
    {"only the first parameter counts", 5, 8, 0x07, {"\x1b[5;3A"}, 5, 3, 0x07, {}},
    {"CUD 257 lands by the low byte", 5, 5, 0x07, {"\x1b[257B"}, 5, 6, 0x07, {}},
    {"CUU 65535 wraps in 16 bits", 5, 5, 0x07, {"\x1b[65535A"}, 5, 6, 0x07, {}},

    // ED and EL with parameters.
    {"ED 2 clears the window and homes", 10, 5, 0x4E, {"\x1b[2J"}, 1, 1, 0x4E, ClearedWindow(0x4E)},
    {"ED 0 and ED 1 do nothing", 10, 5, 0x07, {"\x1b[0J\x1b[1J"}, 10, 5, 0x07, {}},
    {"ED reads only its first parameter",
     10,
     5,
     0x07,
     {"\x1b[2;5J"},
     1,
     1,
     0x07,
     ClearedWindow(0x07)},
    {"EL with any parameter does nothing", 5, 3, 0x07, {"\x1b[0K\x1b[1K\x1b[2K"}, 5, 3, 0x07, {}},

    // SGR.
    {"bold yellow on blue", 1, 1, 0x07, {"\x1b[1;33;44m"}, 1, 1, 0x1E, {}},
    {"black on red, then bold", 1, 1, 0x07, {"\x1b[30;41;1m"}, 1, 1, 0x48, {}},
    {"an empty parameter resets", 1, 1, 0x4E, {"\x1b[1;m"}, 1, 1, 0x07, {}},
    {"reset", 1, 1, 0x9E, {"\x1b[0m"}, 1, 1, 0x07, {}},
    {"blink", 1, 1, 0x07, {"\x1b[5m"}, 1, 1, 0x87, {}},
    {"background keeps blink", 1, 1, 0x07, {"\x1b[5;44m"}, 1, 1, 0x97, {}},
    {"foreground keeps bright, blink, background", 1, 1, 0x9F, {"\x1b[31m"}, 1, 1, 0x9C, {}},
    {"background keeps foreground and blink", 1, 1, 0x9F, {"\x1b[42m"}, 1, 1, 0xAF, {}},
    {"ANSI 0 and 7", 1, 1, 0x00, {"\x1b[30;47m"}, 1, 1, 0x70, {}},
    {"ANSI 1 and 6", 1, 1, 0x00, {"\x1b[31;46m"}, 1, 1, 0x34, {}},
    {"ANSI 2 and 5", 1, 1, 0x00, {"\x1b[32;45m"}, 1, 1, 0x52, {}},
    {"ANSI 3 and 4", 1, 1, 0x00, {"\x1b[33;44m"}, 1, 1, 0x16, {}},
    {"ANSI 4 and 3", 1, 1, 0x00, {"\x1b[34;43m"}, 1, 1, 0x61, {}},
    {"ANSI 5 and 2", 1, 1, 0x00, {"\x1b[35;42m"}, 1, 1, 0x25, {}},
    {"ANSI 6 and 1", 1, 1, 0x00, {"\x1b[36;41m"}, 1, 1, 0x43, {}},
    {"ANSI 7 and 0", 1, 1, 0x00, {"\x1b[37;40m"}, 1, 1, 0x07, {}},
    {"unknown parameters leave the attribute", 1, 1, 0x1E, {"\x1b[22;39;49;38m"}, 1, 1, 0x1E, {}},
    {"256-colour form: only the 5 counts", 1, 1, 0x1E, {"\x1b[38;5;200m"}, 1, 1, 0x9E, {}},
    {"parameters are read modulo 65536", 1, 1, 0x1E, {"\x1b[65566m"}, 1, 1, 0x18, {}},
    {"text after SGR in the new colour",
     1,
     1,
     0x07,
     {"\x1b[1;31mX"},
     2,
     1,
     0x0C,
     {{1, 1, "X", 0x0C}}},
    {"ED after SGR clears in the new colour",
     4,
     4,
     0x07,
     {"\x1b[44m\x1b[2J"},
     1,
     1,
     0x17,
     ClearedWindow(0x17)},

    // Final bytes that end a sequence without acting; none is shown.
    {"CR as a final", 5, 5, 0x07, {"\x1b[5\r"}, 5, 5, 0x07, {}},
    {"ESC as a final is swallowed, [2J then shows",
     1,
     1,
     0x07,
     {"\x1b[5\x1b[2J"},
     4,
     1,
     0x07,
     {{1, 1, "[2J", 0x07}}},
    {"unknown letters and punctuation", 5, 5, 0x07, {"\x1b[5x\x1b[5~\x1b[1;2s"}, 5, 5, 0x07, {}},

    // Parameter text beyond 255 bytes of the sequence is discarded.
    {"a digit that still fits counts",
     5,
     5,
     0x07,
     {"\x1b[" + std::string(252, '0') + "3C"},
     8,
     5,
     0x07,
     {}},
    {"a digit past the limit is dropped",
     5,
     5,
     0x07,
     {"\x1b[" + std::string(253, '0') + "3C"},
     5,
     5,
     0x07,
     {}},

    // Unfinished sequences wait for the next write.
    {"ESC waits", 5, 5, 0x07, {"ab\x1b"}, 7, 5, 0x07, {{5, 5, "ab", 0x07}}, "\x1b"},
    {"ESC [ waits", 5, 5, 0x07, {"\x1b["}, 5, 5, 0x07, {}, "\x1b["},
    {"parameters wait", 5, 5, 0x07, {"\x1b[12;3"}, 5, 5, 0x07, {}, "\x1b[12;3"},

    // Sequences split over writes.
    {"ESC, then [2J", 10, 5, 0x1E, {"\x1b", "[2J"}, 1, 1, 0x1E, ClearedWindow(0x1E)},
    {"SGR in three pieces",
     1,
     1,
     0x07,
     {"\x1b[", "1;3", "3;44m", "Z"},
     2,
     1,
     0x1E,
     {{1, 1, "Z", 0x1E}}},
    {"CUP split at the semicolon", 1, 1, 0x07, {"\x1b[5", ";10H"}, 10, 5, 0x07, {}},
    {"ESC at the end, x in the next",
     1,
     1,
     0x07,
     {"ab\x1b", "x"},
     5,
     1,
     0x07,
     {{1, 1, "ab\x1bx", 0x07}}},
    {"ESC ESC split", 1, 1, 0x07, {"\x1b", "\x1b", "[C"}, 3, 1, 0x07, {{1, 1, "\x1b", 0x07}}},
};

std::string Describe(uint16_t cell) {
    char text[16];
    snprintf(text, sizeof text, "%02X/%02X", cell & 0xFF, cell >> 8);
    return text;
}

enum class Feed { kPieces, kOneWrite, kByteByByte };

const char* FeedName(Feed feed) {
    switch (feed) {
        case Feed::kPieces:
            return "as pieces";
        case Feed::kOneWrite:
            return "in one write";
        default:
            return "byte by byte";
    }
}

// A write carries at most 255 bytes; longer text goes in several.
void Write(const std::string& text) {
    for (size_t at = 0; at < text.size(); at += 255) {
        size_t n = std::min<size_t>(255, text.size() - at);
        LocalWrite(StrRef(text.data() + at, n));
    }
}

void FeedBytes(const RenderCase& c, Feed feed) {
    std::string all;
    for (const std::string& w : c.writes) all += w;
    switch (feed) {
        case Feed::kPieces:
            for (const std::string& w : c.writes) Write(w);
            break;
        case Feed::kOneWrite:
            Write(all);
            break;
        case Feed::kByteByByte:
            for (char ch : all) LocalPutChar(static_cast<uint8_t>(ch));
            break;
    }
}

void Check(const RenderCase& c, Feed feed) {
    SCOPED_TRACE(std::string(c.name) + ", " + FeedName(feed));
    ResetLocalScreen();
    FillRows(1, 25, kFill, kFillAttr);
    LocalAttr = c.attr;
    TextGotoXY(c.column, c.row);
    int beeps = HostTest::Beeps();

    FeedBytes(c, feed);

    EXPECT_EQ(TextWhereX(), c.endColumn);
    EXPECT_EQ(TextWhereY(), c.endRow);
    EXPECT_EQ(LocalAttr, c.endAttr);
    EXPECT_EQ(ToText(AnsiPending), c.pending);
    EXPECT_EQ(HostTest::Beeps() - beeps, c.beeps);

    uint16_t expected[25][80];
    for (auto& row : expected) {
        for (uint16_t& cell : row) cell = kFillAttr << 8 | kFill;
    }
    for (const Span& s : c.cells) {
        for (size_t i = 0; i < s.text.size(); ++i) {
            expected[s.row - 1][s.column - 1 + i] = s.attr << 8 | static_cast<uint8_t>(s.text[i]);
        }
    }
    int wrong = 0;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            uint16_t want = expected[row - 1][column - 1];
            uint16_t got = HostTest::Cell(column, row);
            if (want != got && ++wrong <= 5) {
                ADD_FAILURE() << "cell (" << column << ", " << row << "): got " << Describe(got)
                              << ", want " << Describe(want);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "cells differing";
}

TEST(LocalAnsi, RendersEachSequenceAlikeHoweverSplit) {
    for (const RenderCase& c : kCases) {
        for (Feed feed : {Feed::kPieces, Feed::kOneWrite, Feed::kByteByByte}) Check(c, feed);
    }
}

// The saved position belongs to the interpreter, not to one write.
TEST(LocalAnsi, SavedPositionOutlivesTheWrite) {
    ResetLocalScreen();
    TextGotoXY(12, 7);
    LocalWrite("\x1b[s");
    LocalWrite("\x1b[20;70H");
    LocalWrite("text");
    LocalWrite("\x1b[u");
    EXPECT_EQ(TextWhereX(), 12);
    EXPECT_EQ(TextWhereY(), 7);
}

struct SetColorCase {
    int16_t foreground, background;
    uint8_t before, after;
};

TEST(LocalAnsi, SetColorLeavesTheAttributeOfItsArguments) {
    const SetColorCase cases[] = {
        {14, 1, 0x07, 0x1E},  {7, 0, 0x8C, 0x07}, {12, 8, 0x07, 0x8C},
        {15, 15, 0x00, 0xFF}, {0, 7, 0x0F, 0x70}, {9, 4, 0xFF, 0x49},
    };
    for (const SetColorCase& c : cases) {
        ResetLocalScreen();
        FillRows(1, 25, kFill, kFillAttr);
        LocalAttr = c.before;
        TextGotoXY(3, 3);
        LocalSetColor(c.foreground, c.background);
        EXPECT_EQ(LocalAttr, c.after) << c.foreground << " on " << c.background;
        EXPECT_EQ(TextWhereX(), 3);
        EXPECT_EQ(HostTest::Cell(3, 3), kFillAttr << 8 | kFill) << "nothing is shown";
        EXPECT_EQ(AnsiPending.len, 0);
    }
}

// What the caller's terminal is told is what the local screen shows: every
// attribute's sequence, read back, gives the attribute again.
TEST(LocalAnsi, ReadsBackEveryColourSequence) {
    ResetLocalScreen();
    for (int attr = 0; attr < 256; ++attr) {
        LocalAttr = static_cast<uint8_t>(~attr);
        LocalWrite(AnsiColorSequence(attr));
        EXPECT_EQ(LocalAttr, attr);
    }
}

struct NumberCase {
    const char* digits;
    int column;  // after CUF by the number from column 1
};

// A parameter's digits count as n * 10 + digit modulo 65536, in one write
// and split after each byte alike.
TEST(LocalAnsi, NumbersCountModulo65536) {
    const NumberCase cases[] = {
        {"007", 8}, {"65536", 1}, {"65537", 2}, {"65615", 80}, {"99999", 1},
    };
    for (const NumberCase& c : cases) {
        const std::string sequence = std::string("\x1b[") + c.digits + "C";
        for (bool split : {false, true}) {
            ResetLocalScreen();
            TextGotoXY(1, 1);
            if (split) {
                for (char ch : sequence) LocalWrite(StrRef(&ch, 1));
            } else {
                LocalWrite(StrRef(sequence.data(), static_cast<uint8_t>(sequence.size())));
            }
            EXPECT_EQ(TextWhereX(), c.column) << c.digits << (split ? " split" : "");
        }
    }
}

TEST(LocalAnsi, IsDigitIsZeroToNine) {
    for (int c = 0; c < 256; ++c) EXPECT_EQ(IsDigit(c), c >= '0' && c <= '9') << c;
}

}  // namespace
