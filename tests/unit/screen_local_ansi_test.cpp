// The local ANSI interpreter: every sequence it knows, the ones it drops,
// control bytes, its states across writes and the colour sequences it reads.
// Each row runs three ways (its own pieces, one write, byte by byte), which
// must all give the same screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture.h"
#include "screen/ansi_color.h"
#include "screen_support.h"

using namespace std::string_literals;

namespace {

// Neither the character nor the attribute of the fill occurs in the expected cells of a case
// below, so a stray write, blank or clear shows up as a changed cell.
constexpr char kFill = '.';
constexpr uint8_t kFillAttr = 0x1F;

// Cells that differ from the fill: text from a column of a row in one attr.
struct Span {
    // Both count from 1. A span does not wrap: text that runs on into the next row needs a span of
    // its own there, as "xyz" from column 79 is given as "xy" in row 2 and "z" in row 3.
    int column, row;
    // Raw bytes as they lie in the screen cells. Control characters stand for their glyphs, and a
    // NUL takes a cell like the rest, so such a text is written as a string with the s suffix; a
    // plain literal would end at the NUL.
    std::string text;
    uint8_t attr;
};

// The cursor in the output window and LocalAttr.
struct Place {
    // Column first, as in TextGotoXY, whereas the CUP sequence gives the row first: ESC [ 5 ; 10 H
    // is expected at column 10, row 5.
    int column, row;
    uint8_t attr;
};

struct RenderCase {
    const char* name;
    Place before;
    // The bytes for the interpreter, cut where the case wants a write to end. The cuts matter only
    // to the run as pieces; the other two runs join them.
    std::vector<std::string> writes;
    Place after;
    // Whatever is not listed here must still hold the fill, so an empty list says that nothing on
    // the screen may change.
    std::vector<Span> cells;
    // What an unfinished sequence leaves waiting, from its ESC on. A sequence that has ended
    // leaves nothing, whether it acted or was dropped.
    std::string pending = "";  // AnsiPending afterwards
    // Bells rung by this case alone, as Check subtracts the count from before.
    int beeps = 0;
};

// A case shows by its name in the test listing.
void PrintTo(const RenderCase& c, std::ostream* out) {
    *out << c.name;
}

std::string Blanks(int n) {
    return std::string(n, ' ');
}

// The whole output window blank in attr; the status rows keep the fill.
std::vector<Span> ClearedWindow(uint8_t attr) {
    // One span per row, since a span cannot cross into the next.
    std::vector<Span> spans;
    for (int row = 1; row <= 23; ++row) spans.push_back({1, row, Blanks(80), attr});
    return spans;
}

const RenderCase kCases[] = {
    // Text and the teletype's controls.
    {.name = "text takes LocalAttr",
     .before = {1, 1, 0x1E},
     .writes = {"Hi"},
     .after = {3, 1, 0x1E},
     .cells = {{1, 1, "Hi", 0x1E}}},
    {.name = "block glyphs and low control glyphs show",
     .before = {1, 1, 0x07},
     .writes = {"\xb0\xb1\xb2\xdb\x01\x1f"},
     .after = {7, 1, 0x07},
     .cells = {{1, 1, "\xb0\xb1\xb2\xdb\x01\x1f", 0x07}}},
    {.name = "CR LF",
     .before = {5, 3, 0x07},
     .writes = {"ab\r\ncd"},
     .after = {3, 4, 0x07},
     .cells = {{5, 3, "ab", 0x07}, {1, 4, "cd", 0x07}}},
    {.name = "wrap at column 80",
     .before = {79, 2, 0x07},
     .writes = {"xyz"},
     .after = {2, 3, 0x07},
     .cells = {{79, 2, "xy", 0x07}, {1, 3, "z", 0x07}}},
    {.name = "LF on row 23 scrolls the window only, new row in LocalAttr",
     .before = {1, 23, 0x1E},
     .writes = {"A\n"},
     .after = {2, 23, 0x1E},
     .cells = {{1, 22, "A", 0x1E}, {1, 23, Blanks(80), 0x1E}}},
    {.name = "bell sounds and shows nothing",
     .before = {4, 4, 0x07},
     .writes = {"\a"},
     .after = {4, 4, 0x07},
     .cells = {},
     .pending = "",
     .beeps = 1},
    {.name = "NUL shows nothing",
     .before = {1, 1, 0x07},
     .writes = {"a\0b"s},
     .after = {3, 1, 0x07},
     .cells = {{1, 1, "ab", 0x07}}},
    {.name = "backspace blanks the cell to the left",
     .before = {5, 2, 0x4E},
     .writes = {"\b"},
     .after = {4, 2, 0x4E},
     .cells = {{4, 2, " ", 0x4E}}},
    {.name = "DEL acts as backspace",
     .before = {5, 2, 0x07},
     .writes = {"\x7f"},
     .after = {4, 2, 0x07},
     .cells = {{4, 2, " ", 0x07}}},
    {.name = "backspace in column 1 does nothing",
     .before = {1, 2, 0x07},
     .writes = {"\b\x7f"},
     .after = {1, 2, 0x07},
     .cells = {}},
    {.name = "backspace after text",
     .before = {1, 1, 0x07},
     .writes = {"abc\b"},
     .after = {3, 1, 0x07},
     .cells = {{1, 1, "ab ", 0x07}}},
    {.name = "tab from column 1",
     .before = {1, 6, 0x07},
     .writes = {"\t"},
     .after = {9, 6, 0x07},
     .cells = {{1, 6, Blanks(8), 0x07}}},
    {.name = "tab from column 8 writes one blank",
     .before = {8, 6, 0x07},
     .writes = {"\t"},
     .after = {9, 6, 0x07},
     .cells = {{8, 6, " ", 0x07}}},
    {.name = "tab from column 9",
     .before = {9, 6, 0x07},
     .writes = {"\tx"},
     .after = {18, 6, 0x07},
     .cells = {{9, 6, Blanks(8) + "x", 0x07}}},
    {.name = "tab that wraps ends in column 1",
     .before = {75, 6, 0x07},
     .writes = {"\t"},
     .after = {1, 7, 0x07},
     .cells = {{75, 6, Blanks(6), 0x07}}},
    {.name = "tab in column 80",
     .before = {80, 6, 0x07},
     .writes = {"\t"},
     .after = {1, 7, 0x07},
     .cells = {{80, 6, " ", 0x07}}},
    {.name = "form feed clears the window",
     .before = {10, 5, 0x1E},
     .writes = {"\f"},
     .after = {1, 1, 0x1E},
     .cells = ClearedWindow(0x1E)},

    // ESC not followed by "[".
    {.name = "ESC x shows both",
     .before = {1, 1, 0x07},
     .writes = {"\x1bx"},
     .after = {3, 1, 0x07},
     .cells = {{1, 1, "\x1bx", 0x07}}},
    {.name = "ESC ESC [ K shows one ESC, then clears",
     .before = {3, 2, 0x07},
     .writes = {"\x1b\x1b[K"},
     .after = {4, 2, 0x07},
     .cells = {{3, 2, "\x1b" + Blanks(77), 0x07}}},
    {.name = "ESC CR shows ESC, then returns",
     .before = {4, 2, 0x07},
     .writes = {"\x1b\r"},
     .after = {1, 2, 0x07},
     .cells = {{4, 2, "\x1b", 0x07}}},
    {.name = "ESC tab shows the tab glyph",
     .before = {1, 1, 0x07},
     .writes = {"\x1b\t"},
     .after = {3, 1, 0x07},
     .cells = {{1, 1, "\x1b\t", 0x07}}},
    {.name = "ESC form feed shows its glyph, no clear",
     .before = {1, 1, 0x07},
     .writes = {"\x1b\f"},
     .after = {3, 1, 0x07},
     .cells = {{1, 1, "\x1b\f", 0x07}}},
    {.name = "ESC NUL shows glyph 0",
     .before = {1, 1, 0x07},
     .writes = {"\x1b\0"s},
     .after = {3, 1, 0x07},
     .cells = {{1, 1, "\x1b\0"s, 0x07}}},
    {.name = "ESC backspace steps back onto the ESC",
     .before = {5, 1, 0x07},
     .writes = {"\x1b\b"},
     .after = {5, 1, 0x07},
     .cells = {{5, 1, "\x1b", 0x07}}},

    // ESC [ with no parameters.
    {.name = "EL clears to the end of the line",
     .before = {5, 3, 0x1E},
     .writes = {"\x1b[K"},
     .after = {5, 3, 0x1E},
     .cells = {{5, 3, Blanks(76), 0x1E}}},
    {.name = "CUP home",
     .before = {10, 5, 0x07},
     .writes = {"\x1b[H"},
     .after = {1, 1, 0x07},
     .cells = {}},
    {.name = "F homes as H",
     .before = {10, 5, 0x07},
     .writes = {"\x1b[F"},
     .after = {1, 1, 0x07},
     .cells = {}},
    {.name = "CUU",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[A"},
     .after = {5, 4, 0x07},
     .cells = {}},
    {.name = "CUD",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[B"},
     .after = {5, 6, 0x07},
     .cells = {}},
    {.name = "CUF",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[C"},
     .after = {6, 5, 0x07},
     .cells = {}},
    {.name = "CUB",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[D"},
     .after = {4, 5, 0x07},
     .cells = {}},
    {.name = "CUU on row 1 stays",
     .before = {5, 1, 0x07},
     .writes = {"\x1b[A"},
     .after = {5, 1, 0x07},
     .cells = {}},
    {.name = "CUD on row 23 stays, no scroll",
     .before = {5, 23, 0x07},
     .writes = {"\x1b[B"},
     .after = {5, 23, 0x07},
     .cells = {}},
    {.name = "CUF in column 80 stays",
     .before = {80, 5, 0x07},
     .writes = {"\x1b[C"},
     .after = {80, 5, 0x07},
     .cells = {}},
    {.name = "CUB in column 1 stays",
     .before = {1, 5, 0x07},
     .writes = {"\x1b[D"},
     .after = {1, 5, 0x07},
     .cells = {}},
    {.name = "ESC [ J, ESC [ m and ESC [ f are dropped",
     .before = {7, 7, 0x1E},
     .writes = {"\x1b[J\x1b[m\x1b[f"},
     .after = {7, 7, 0x1E},
     .cells = {}},
    {.name = "ESC [ ; 5 H shows 5H",
     .before = {3, 3, 0x07},
     .writes = {"\x1b[;5H"},
     .after = {5, 3, 0x07},
     .cells = {{3, 3, "5H", 0x07}}},
    {.name = "ESC [ ? 7 h shows 7h",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[?7h"},
     .after = {3, 1, 0x07},
     .cells = {{1, 1, "7h", 0x07}}},

    // Saved position.
    {.name = "SCP, moves, RCP returns",
     .before = {7, 4, 0x07},
     .writes = {"\x1b[s\x1b[10;20H\x1b[3B\x1b[u"},
     .after = {7, 4, 0x07},
     .cells = {}},
    {.name = "RCP before any SCP goes to (1, 1)",
     .before = {10, 10, 0x07},
     .writes = {"\x1b[u"},
     .after = {1, 1, 0x07},
     .cells = {}},
    {.name = "ESC [ 1 s saves nothing",
     .before = {7, 4, 0x07},
     .writes = {"\x1b[1s\x1b[10;20H\x1b[u"},
     .after = {1, 1, 0x07},
     .cells = {}},

    // CUP and HVP with parameters.
    {.name = "row and column",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[5;10H"},
     .after = {10, 5, 0x07},
     .cells = {}},
    {.name = "row alone goes to column 1",
     .before = {9, 9, 0x07},
     .writes = {"\x1b[5H"},
     .after = {1, 5, 0x07},
     .cells = {}},
    {.name = "row ; without a column does nothing",
     .before = {9, 9, 0x07},
     .writes = {"\x1b[5;H"},
     .after = {9, 9, 0x07},
     .cells = {}},
    {.name = "row outside the window does nothing",
     .before = {9, 9, 0x07},
     .writes = {"\x1b[30;5H"},
     .after = {9, 9, 0x07},
     .cells = {}},
    {.name = "column outside the window does nothing",
     .before = {9, 9, 0x07},
     .writes = {"\x1b[5;81H"},
     .after = {9, 9, 0x07},
     .cells = {}},
    {.name = "row 0 does nothing",
     .before = {9, 9, 0x07},
     .writes = {"\x1b[0;5H"},
     .after = {9, 9, 0x07},
     .cells = {}},
    {.name = "bottom right corner",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[23;80H"},
     .after = {80, 23, 0x07},
     .cells = {}},
    {.name = "F with parameters",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[5;10F"},
     .after = {10, 5, 0x07},
     .cells = {}},
    {.name = "lower-case f is dropped",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[5;10f"},
     .after = {1, 1, 0x07},
     .cells = {}},
    {.name = "a third parameter is ignored",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[5;10;7H"},
     .after = {10, 5, 0x07},
     .cells = {}},
    {.name = "row 261 is row 5 by its low byte",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[261;10H"},
     .after = {10, 5, 0x07},
     .cells = {}},

    // Relative moves by n.
    {.name = "CUU by 3",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[3A"},
     .after = {5, 2, 0x07},
     .cells = {}},
    {.name = "CUU past row 1 stays",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[10A"},
     .after = {5, 5, 0x07},
     .cells = {}},
    {.name = "CUD by 3",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[3B"},
     .after = {5, 8, 0x07},
     .cells = {}},
    {.name = "CUD past row 23 stays",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[20B"},
     .after = {5, 5, 0x07},
     .cells = {}},
    {.name = "CUF by 4",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[4C"},
     .after = {9, 5, 0x07},
     .cells = {}},
    {.name = "CUB by 4",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[4D"},
     .after = {1, 5, 0x07},
     .cells = {}},
    {.name = "CUB past column 1 stays",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[5D"},
     .after = {5, 5, 0x07},
     .cells = {}},
    {.name = "CUU by 0 stays",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[0A"},
     .after = {5, 5, 0x07},
     .cells = {}},
    {.name = "only the first parameter counts",
     .before = {5, 8, 0x07},
     .writes = {"\x1b[5;3A"},
     .after = {5, 3, 0x07},
     .cells = {}},
    {.name = "CUD 257 lands by the low byte",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[257B"},
     .after = {5, 6, 0x07},
     .cells = {}},
    {.name = "CUU 65535 wraps in 16 bits",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[65535A"},
     .after = {5, 6, 0x07},
     .cells = {}},

    // ED and EL with parameters.
    {.name = "ED 2 clears the window and homes",
     .before = {10, 5, 0x4E},
     .writes = {"\x1b[2J"},
     .after = {1, 1, 0x4E},
     .cells = ClearedWindow(0x4E)},
    {.name = "ED 0 and ED 1 do nothing",
     .before = {10, 5, 0x07},
     .writes = {"\x1b[0J\x1b[1J"},
     .after = {10, 5, 0x07},
     .cells = {}},
    {.name = "ED reads only its first parameter",
     .before = {10, 5, 0x07},
     .writes = {"\x1b[2;5J"},
     .after = {1, 1, 0x07},
     .cells = ClearedWindow(0x07)},
    {.name = "EL with any parameter does nothing",
     .before = {5, 3, 0x07},
     .writes = {"\x1b[0K\x1b[1K\x1b[2K"},
     .after = {5, 3, 0x07},
     .cells = {}},

    // SGR.
    {.name = "bold yellow on blue",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[1;33;44m"},
     .after = {1, 1, 0x1E},
     .cells = {}},
    {.name = "black on red, then bold",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[30;41;1m"},
     .after = {1, 1, 0x48},
     .cells = {}},
    {.name = "an empty parameter resets",
     .before = {1, 1, 0x4E},
     .writes = {"\x1b[1;m"},
     .after = {1, 1, 0x07},
     .cells = {}},
    {.name = "reset",
     .before = {1, 1, 0x9E},
     .writes = {"\x1b[0m"},
     .after = {1, 1, 0x07},
     .cells = {}},
    {.name = "blink",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[5m"},
     .after = {1, 1, 0x87},
     .cells = {}},
    {.name = "background keeps blink",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[5;44m"},
     .after = {1, 1, 0x97},
     .cells = {}},
    {.name = "foreground keeps bright, blink, background",
     .before = {1, 1, 0x9F},
     .writes = {"\x1b[31m"},
     .after = {1, 1, 0x9C},
     .cells = {}},
    {.name = "background keeps foreground and blink",
     .before = {1, 1, 0x9F},
     .writes = {"\x1b[42m"},
     .after = {1, 1, 0xAF},
     .cells = {}},
    {.name = "ANSI 0 and 7",
     .before = {1, 1, 0x00},
     .writes = {"\x1b[30;47m"},
     .after = {1, 1, 0x70},
     .cells = {}},
    {.name = "ANSI 1 and 6",
     .before = {1, 1, 0x00},
     .writes = {"\x1b[31;46m"},
     .after = {1, 1, 0x34},
     .cells = {}},
    {.name = "ANSI 2 and 5",
     .before = {1, 1, 0x00},
     .writes = {"\x1b[32;45m"},
     .after = {1, 1, 0x52},
     .cells = {}},
    {.name = "ANSI 3 and 4",
     .before = {1, 1, 0x00},
     .writes = {"\x1b[33;44m"},
     .after = {1, 1, 0x16},
     .cells = {}},
    {.name = "ANSI 4 and 3",
     .before = {1, 1, 0x00},
     .writes = {"\x1b[34;43m"},
     .after = {1, 1, 0x61},
     .cells = {}},
    {.name = "ANSI 5 and 2",
     .before = {1, 1, 0x00},
     .writes = {"\x1b[35;42m"},
     .after = {1, 1, 0x25},
     .cells = {}},
    {.name = "ANSI 6 and 1",
     .before = {1, 1, 0x00},
     .writes = {"\x1b[36;41m"},
     .after = {1, 1, 0x43},
     .cells = {}},
    {.name = "ANSI 7 and 0",
     .before = {1, 1, 0x00},
     .writes = {"\x1b[37;40m"},
     .after = {1, 1, 0x07},
     .cells = {}},
    {.name = "unknown parameters leave the attribute",
     .before = {1, 1, 0x1E},
     .writes = {"\x1b[22;39;49;38m"},
     .after = {1, 1, 0x1E},
     .cells = {}},
    {.name = "256-colour form: only the 5 counts",
     .before = {1, 1, 0x1E},
     .writes = {"\x1b[38;5;200m"},
     .after = {1, 1, 0x9E},
     .cells = {}},
    {.name = "parameters are read modulo 65536",
     .before = {1, 1, 0x1E},
     .writes = {"\x1b[65566m"},
     .after = {1, 1, 0x18},
     .cells = {}},
    {.name = "text after SGR in the new colour",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[1;31mX"},
     .after = {2, 1, 0x0C},
     .cells = {{1, 1, "X", 0x0C}}},
    {.name = "ED after SGR clears in the new colour",
     .before = {4, 4, 0x07},
     .writes = {"\x1b[44m\x1b[2J"},
     .after = {1, 1, 0x17},
     .cells = ClearedWindow(0x17)},

    // Final bytes that end a sequence without acting; none is shown.
    {.name = "CR as a final",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[5\r"},
     .after = {5, 5, 0x07},
     .cells = {}},
    {.name = "ESC as a final is swallowed, [2J then shows",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[5\x1b[2J"},
     .after = {4, 1, 0x07},
     .cells = {{1, 1, "[2J", 0x07}}},
    {.name = "unknown letters and punctuation",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[5x\x1b[5~\x1b[1;2s"},
     .after = {5, 5, 0x07},
     .cells = {}},

    // Parameter text beyond 255 bytes of the sequence is discarded.
    {.name = "a digit that still fits counts",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[" + std::string(252, '0') + "3C"},
     .after = {8, 5, 0x07},
     .cells = {}},
    {.name = "a digit past the limit is dropped",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[" + std::string(253, '0') + "3C"},
     .after = {5, 5, 0x07},
     .cells = {}},
    {.name = "an ESC after ESC begins the count anew",
     .before = {5, 5, 0x07},
     .writes = {"\x1b", "\x1b[" + std::string(252, '0') + "3C"},
     .after = {9, 5, 0x07},
     .cells = {{5, 5, "\x1b", 0x07}}},

    // Unfinished sequences wait for the next write.
    {.name = "ESC waits",
     .before = {5, 5, 0x07},
     .writes = {"ab\x1b"},
     .after = {7, 5, 0x07},
     .cells = {{5, 5, "ab", 0x07}},
     .pending = "\x1b"},
    {.name = "ESC bracket waits",
     .before = {5, 5, 0x07},
     .writes = {"\x1b["},
     .after = {5, 5, 0x07},
     .cells = {},
     .pending = "\x1b["},
    {.name = "parameters wait",
     .before = {5, 5, 0x07},
     .writes = {"\x1b[12;3"},
     .after = {5, 5, 0x07},
     .cells = {},
     .pending = "\x1b[12;3"},

    // Where a sequence ends, however long its parameters are, and what a
    // move by a distance comes to in the low byte of its target.
    {.name = "colon ends a sequence and is dropped",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[13:\x1b[5Cx"},
     .after = {7, 1, 0x07},
     .cells = {{6, 1, "x", 0x07}}},
    {.name = "ESC ends a sequence and is dropped with it",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[5\x1b[C"},
     .after = {3, 1, 0x07},
     .cells = {{1, 1, "[C", 0x07}}},
    {.name = "semicolon after the bracket ends the sequence",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[;5H"},
     .after = {3, 1, 0x07},
     .cells = {{1, 1, "5H", 0x07}}},
    {.name = "CUP with fifteen bytes of parameters",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[000000023;00079Hx"},
     .after = {80, 23, 0x07},
     .cells = {{79, 23, "x", 0x07}}},
    {.name = "CUP with sixteen bytes of parameters",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[0000000023;00079Hx"},
     .after = {80, 23, 0x07},
     .cells = {{79, 23, "x", 0x07}}},
    {.name = "SGR of five parameters",
     .before = {1, 1, 0x8F},
     .writes = {"\x1b[0;1;5;33;44mx"},
     .after = {2, 1, 0x9E},
     .cells = {{1, 1, "x", 0x9E}}},
    {.name = "CUB past column 1 moves by the low byte of the target",
     .before = {50, 5, 0x07},
     .writes = {"\x1b[300D"},
     .after = {6, 5, 0x07},
     .cells = {}},
    {.name = "CUF past the last column does nothing",
     .before = {50, 5, 0x07},
     .writes = {"\x1b[31C"},
     .after = {50, 5, 0x07},
     .cells = {}},
    {.name = "a sequence ending its write, then the same one again",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[2C", "\x1b[2Cx\x1b[2C"},
     .after = {8, 1, 0x07},
     .cells = {{5, 1, "x", 0x07}}},

    // Sequences split over writes.
    {.name = "ESC, then [2J",
     .before = {10, 5, 0x1E},
     .writes = {"\x1b", "[2J"},
     .after = {1, 1, 0x1E},
     .cells = ClearedWindow(0x1E)},
    {.name = "SGR in three pieces",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[", "1;3", "3;44m", "Z"},
     .after = {2, 1, 0x1E},
     .cells = {{1, 1, "Z", 0x1E}}},
    {.name = "CUP split at the semicolon",
     .before = {1, 1, 0x07},
     .writes = {"\x1b[5", ";10H"},
     .after = {10, 5, 0x07},
     .cells = {}},
    {.name = "ESC at the end, x in the next",
     .before = {1, 1, 0x07},
     .writes = {"ab\x1b", "x"},
     .after = {5, 1, 0x07},
     .cells = {{1, 1, "ab\x1bx", 0x07}}},
    {.name = "ESC ESC split",
     .before = {1, 1, 0x07},
     .writes = {"\x1b", "\x1b", "[C"},
     .after = {3, 1, 0x07},
     .cells = {{1, 1, "\x1b", 0x07}}},
};

// Shows a cell in hex as character/attribute, so a fill cell reads "2E/1F". Hex also keeps control
// glyphs and blanks legible in a failure message.
std::string Describe(uint16_t cell) {
    char text[16];
    snprintf(text, sizeof text, "%02X/%02X", cell & 0xFF, cell >> 8);
    return text;
}

// The same bytes must give the same screen however they are cut. The first two go through
// LocalWrite and the third through LocalPutChar, so both entry points meet every case.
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
    // ESC [ with 253 zeros, a 3 and a C is 257 bytes and goes as 255 and 2, so even the run in one
    // write splits such a sequence. Empty text makes no write at all.
    for (size_t at = 0; at < text.size(); at += 255) {
        // The template argument is spelled out because 255 is an int and std::min needs both of
        // its arguments in one type.
        size_t n = std::min<size_t>(255, text.size() - at);
        // Pointer and length are passed, so a NUL inside the text does not cut it short.
        LocalWrite(StrRef(text.data() + at, n));
    }
}

void FeedBytes(const RenderCase& c, Feed feed) {
    std::string all;
    for (const std::string& w : c.writes) all += w;
    switch (feed) {
        case Feed::kPieces:
            // A sequence cut between two pieces has to survive from one call to the next here.
            for (const std::string& w : c.writes) Write(w);
            break;
        case Feed::kOneWrite:
            Write(all);
            break;
        case Feed::kByteByByte:
            // Where char is signed, 0xDB would be -37; the cast makes it the byte 219 first.
            for (char ch : all) LocalPutChar(static_cast<uint8_t>(ch));
            break;
    }
}

// Runs one case with one feed and compares the whole screen, the cursor, LocalAttr, the pending
// bytes and the bells. The start is built anew each time, because a saved position or a half-read
// sequence left by the run before would change the result; the case of RCP without any SCP depends
// on that.
void Check(const RenderCase& c, Feed feed) {
    SCOPED_TRACE(std::string(c.name) + ", " + FeedName(feed));
    ResetLocalScreen();
    // All 25 rows are filled, status rows included, so a scroll or clear that goes beyond row 23
    // is caught.
    FillRows(1, 25, kFill, kFillAttr);
    // Colour and cursor are set directly and not by sequences, so the setup does not lean on the
    // interpreter under test.
    LocalAttr = c.before.attr;
    TextGotoXY(c.before.column, c.before.row);
    // Beeps is a running count, so its value is noted ahead of the feed and only the difference is
    // compared.
    int beeps = HostTest::Beeps();

    FeedBytes(c, feed);

    EXPECT_EQ(TextWhereX(), c.after.column);
    EXPECT_EQ(TextWhereY(), c.after.row);
    EXPECT_EQ(LocalAttr, c.after.attr);
    // Leftover bytes here would be taken as the start of whatever is written next, so they are
    // checked even when the screen is right.
    EXPECT_EQ(ToText(AnsiPending), c.pending);
    EXPECT_EQ(HostTest::Beeps() - beeps, c.beeps);

    // The expected screen starts as pure fill and the spans are laid over it, which makes each
    // cell count, not only those the case names.
    uint16_t expected[25][80];
    for (auto& row : expected) {
        // The attribute is the high byte and the character the low one: 0x1F and '.' give 0x1F2E.
        for (uint16_t& cell : row) cell = kFillAttr << 8 | kFill;
    }
    for (const Span& s : c.cells) {
        for (size_t i = 0; i < s.text.size(); ++i) {
            // Rows and columns lose 1 for the array index. The cast keeps the attribute whole:
            // 0xDB in 0x07 should be 0x07DB, but as a negative char it would set all the upper
            // bits and give 0xFFDB.
            expected[s.row - 1][s.column - 1 + i] = s.attr << 8 | static_cast<uint8_t>(s.text[i]);
        }
    }
    int wrong = 0;
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            uint16_t want = expected[row - 1][column - 1];
            uint16_t got = HostTest::Cell(column, row);
            // The count goes up only when the cells differ, as && stops at the first false
            // operand. The cap of five messages matters when a clear is missed: 23 * 80 = 1840
            // cells then differ.
            if (want != got && ++wrong <= 5) {
                ADD_FAILURE() << "cell (" << column << ", " << row << "): got " << Describe(got)
                              << ", want " << Describe(want);
            }
        }
    }
    // Gives the full number, which the messages above may fall short of.
    EXPECT_EQ(wrong, 0) << "cells differing";
}

// Carries no state; it gives each entry of kCases a test of its own, so one failing case leaves
// the others running.
class LocalAnsiRender : public ::testing::TestWithParam<RenderCase> {};

// The three runs share one test. The expectations in Check are not fatal, so a failure in one run
// does not keep the next from starting, and the trace tells which it was.
TEST_P(LocalAnsiRender, AlikeHoweverSplit) {
    for (Feed feed : {Feed::kPieces, Feed::kOneWrite, Feed::kByteByByte}) Check(GetParam(), feed);
}

// gtest asks the last argument for the suffix of each test's name and requires that no two in the
// suite be alike.
INSTANTIATE_TEST_SUITE_P(LocalAnsi, LocalAnsiRender, ::testing::ValuesIn(kCases),
                         CaseName<RenderCase>);

// Forgets every sequence that the renderer has remembered.
void EmptyMemo() {
    __builtin_memset(SequenceMemoArea(), 0, size_t{kSequenceMemoSlots} * kSequenceMemoSlotBytes);
}

// A sequence acts the same when the renderer reads it and when it has
// remembered what it read the first time.
TEST_P(LocalAnsiRender, AlikeFromTheMemo) {
    EmptyMemo();
    Check(GetParam(), Feed::kOneWrite);
    Check(GetParam(), Feed::kOneWrite);
}

// A few random bytes, glyphs, controls and sequences of every kind, with
// numbers short and long and finals known and unknown, runs of glyphs short
// and as long as rows, and line ends.
std::string RandomAnsi(uint32_t& seed, size_t bytes) {
    auto roll = [&seed](uint32_t sides) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % sides;
    };
    static const char kFinals[] = "ABCDFHJKmsu:;?=[\x1b\r\x7f";
    std::string text;
    while (text.size() < bytes) {
        switch (roll(8)) {
            case 0:
                text += static_cast<char>(roll(256));
                break;
            case 1:
                text += std::string(1 + roll(4), static_cast<char>(0xB0 + roll(40)));
                break;
            case 2:
                text += roll(2) == 0 ? std::string(1 + roll(90), 'a' + static_cast<char>(roll(26)))
                                     : "\r\n";
                break;
            default:
                text += "\x1b[";
                for (uint32_t n = roll(5), i = 0; i < n; ++i) {
                    if (i > 0) text += ';';
                    text += std::to_string(roll(4) == 0 ? roll(70000) : roll(50));
                }
                text += kFinals[roll(sizeof kFinals - 1)];
        }
    }
    return text;
}

// A text window and the video memory it lies in.
struct WindowCase {
    const char* name;
    uint8_t left, top, right, bottom;
    uint8_t videoMode;
};

const WindowCase kWindows[] = {
    {"door_window", 1, 1, 80, 23, 3},
    {"whole_screen", 1, 1, 80, 25, 3},
    {"inner_window", 11, 3, 40, 12, 3},
    {"last_rows_monochrome", 50, 20, 80, 25, kMonoMode},
};

void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << c.name;
}

class LocalAnsiWindow : public ::testing::TestWithParam<WindowCase> {};

// Random streams, rendered byte by byte, where no sequence lies whole in a
// write and the renderer reads every one, and then in writes of random
// lengths, where it acts on most from what it remembered of the streams
// before and of this one, and puts the glyph runs into video memory a run
// at a time: the screens, the cursor and the attribute come out alike.
TEST_P(LocalAnsiWindow, WritesOfAnyLengthActAsTheBytesRead) {
    const WindowCase& window = GetParam();
    uint32_t seed = 1;
    for (int stream = 0; stream < 200; ++stream) {
        const std::string text = RandomAnsi(seed, 600);
        uint16_t screens[2][25 * 80];
        uint8_t places[2][3];
        for (int pass = 0; pass < 2; ++pass) {
            ResetLocalScreen();
            HostTest::SetVideoMode(window.videoMode);
            TextInit();
            FillRows(1, 25, kFill, kFillAttr);
            TextWindow(window.left, window.top, window.right, window.bottom);
            TextGotoXY(5, 4);
            for (size_t at = 0; at < text.size();) {
                const size_t n =
                    pass == 0 ? 1 : std::min<size_t>(1 + (seed >> 8) % 255, text.size() - at);
                LocalWrite(StrRef(text.data() + at, static_cast<uint8_t>(n)));
                at += n;
                seed = seed * 1103515245u + 12345u;
            }
            for (int cell = 0; cell < 25 * 80; ++cell) {
                screens[pass][cell] = HostTest::Cell(cell % 80 + 1, cell / 80 + 1);
            }
            places[pass][0] = TextWhereX();
            places[pass][1] = TextWhereY();
            places[pass][2] = LocalAttr;
        }
        ASSERT_TRUE(std::equal(screens[0], screens[0] + 25 * 80, screens[1]))
            << "stream " << stream;
        ASSERT_TRUE(std::equal(places[0], places[0] + 3, places[1])) << "stream " << stream;
    }
}

INSTANTIATE_TEST_SUITE_P(LocalAnsi, LocalAnsiWindow, ::testing::ValuesIn(kWindows),
                         CaseName<WindowCase>);

// The saved position belongs to the interpreter, not to one write.
TEST(LocalAnsi, SavedPositionOutlivesTheWrite) {
    ResetLocalScreen();
    TextGotoXY(12, 7);
    LocalWrite("\x1b[s");
    // Row 20, column 70; the text after it moves the cursor on to column 74, so the final position
    // cannot be right merely because the cursor stayed put.
    LocalWrite("\x1b[20;70H");
    LocalWrite("text");
    LocalWrite("\x1b[u");
    EXPECT_EQ(TextWhereX(), 12);
    EXPECT_EQ(TextWhereY(), 7);
}

struct SetColorCase {
    // PC colour numbers 0 to 15. The attribute is background * 16 + foreground, so a background
    // from 8 up sets the blink bit: 12 on 8 is 0x8C.
    int16_t foreground, background;
    // In some rows the old attribute has bits that the new one lacks: 0x8C before 7 on 0 shows
    // that blink and bright are cleared and not carried over.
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
        // The colour change has to be complete on return, with no part of a sequence waiting for
        // the next write.
        EXPECT_EQ(AnsiPending.len, 0);
    }
}

// What the caller's terminal is told is what the local screen shows: every
// attribute's sequence, read back, gives the attribute again.
TEST(LocalAnsi, ReadsBackEveryColourSequence) {
    ResetLocalScreen();
    // One reset before the loop is enough, as each round sets LocalAttr itself.
    for (int attr = 0; attr < 256; ++attr) {
        // Starts from the opposite of every bit, 0xF8 for 0x07, so a bit that the sequence fails
        // to set or clear cannot be right by luck.
        LocalAttr = static_cast<uint8_t>(~attr);
        // For 0x8C the sequence is ESC [0;5;1;31;40m: the reset gives 0x07, 5 gives 0x87, 1 gives
        // 0x8F, 31 gives 0x8C and 40 leaves it so.
        LocalWrite(AnsiColorSequence(attr));
        EXPECT_EQ(LocalAttr, attr);
    }
}

struct NumberCase {
    const char* digits;
    // 1 plus the number while that stays within 80 columns; a move that would pass the edge is not
    // made and leaves 1.
    int column;  // after CUF by the number from column 1
};

// A parameter's digits count as n * 10 + digit modulo 65536, in one write
// and split after each byte alike.
TEST(LocalAnsi, NumbersCountModulo65536) {
    // 65615 - 65536 = 79 moves to column 80, the last one. 65536 counts as 0 and stays. 99999
    // counts as 34463, far past the edge, so it stays too.
    const NumberCase cases[] = {
        {"007", 8}, {"65536", 1}, {"65537", 2}, {"65615", 80}, {"99999", 1},
    };
    for (const NumberCase& c : cases) {
        const std::string sequence = std::string("\x1b[") + c.digits + "C";
        for (bool split : {false, true}) {
            ResetLocalScreen();
            TextGotoXY(1, 1);
            if (split) {
                // StrRef points at the loop variable, which holds another byte in the next round,
                // so what has been read so far has to be kept by the interpreter itself.
                for (char ch : sequence) LocalWrite(StrRef(&ch, 1));
            } else {
                // The longest sequence is ESC, [, five digits and C, 8 bytes, so the cast loses
                // nothing.
                LocalWrite(StrRef(sequence.data(), static_cast<uint8_t>(sequence.size())));
            }
            EXPECT_EQ(TextWhereX(), c.column) << c.digits << (split ? " split" : "");
        }
    }
}

TEST(LocalAnsi, IsDigitIsZeroToNine) {
    // All 256 byte values are tried, so the neighbours '/' and ':' and the bytes from 0x80 up must
    // be refused too.
    for (int c = 0; c < 256; ++c) EXPECT_EQ(IsDigit(c), c >= '0' && c <= '9') << c;
}

}  // namespace
