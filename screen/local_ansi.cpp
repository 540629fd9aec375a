#include "screen/local_ansi.h"

#include "platform/ascii.h"
#include "platform/textwin.h"
#include "screen/ansi_color.h"

String AnsiPending;
uint16_t SavedRow = 1;
uint16_t SavedCol = 1;

namespace {

using namespace Ascii;

constexpr uint8_t kTabWidth = 8;

// Attribute bits and values that SGR parameters set.
constexpr uint8_t kBrightBit = 0x08;
constexpr uint8_t kBlinkBit = 0x80;
constexpr uint8_t kForegroundKeep = 0xF8;
constexpr uint8_t kBackgroundKeep = 0x8F;

// Bytes below 0x20 that do not show as a glyph when idle: those the idle
// state acts on itself (NUL, BS, TAB, FF, ESC) and the teletype's own
// controls (BEL, LF, CR).
constexpr uint32_t kIdleNonGlyphs = 1u << kNul | 1u << kBell | 1u << kBackspace | 1u << kTab |
                                    1u << kLineFeed | 1u << kFormFeed | 1u << kCarriageReturn |
                                    1u << kEscape;

// Which bytes the idle state shows as their glyph, as a table: the glyph
// runs are the renderer's hot loop.
struct GlyphTable {
    bool shown[256];
    constexpr GlyphTable() : shown() {
        for (int ch = 0; ch < 256; ++ch) {
            shown[ch] = ch < 0x20 ? !((kIdleNonGlyphs >> ch) & 1) : ch != kDelete;
        }
    }
};
constexpr GlyphTable kGlyphs;

inline bool ShownWhenIdle(uint8_t ch) {
    return kGlyphs.shown[ch];
}

inline bool IsParam(uint8_t ch) {
    return IsDigit(ch) || ch == ';';
}

// The interpreter's states: outside a sequence, after ESC, after ESC [, and
// among the parameters. AnsiPending is the state: it holds the bytes of the
// state's sequence, so the state follows from its length.
enum class AnsiState : uint8_t { kIdle, kEscape, kBracket, kParams };

AnsiState State() {
    switch (AnsiPending.len) {
        case 0:
            return AnsiState::kIdle;
        case 1:
            return AnsiState::kEscape;
        case 2:
            return AnsiState::kBracket;
        default:
            return AnsiState::kParams;
    }
}

// An attribute change that SGR parameters make: attr AND keep OR set. A
// sequence of them is one such change again, so the colour parameters are
// folded into one as they arrive and applied at the final byte.
struct AttrChange {
    uint8_t keep = 0xFF;
    uint8_t set = 0;
};

AttrChange Then(AttrChange first, AttrChange next) {
    return {static_cast<uint8_t>(first.keep & next.keep),
            static_cast<uint8_t>((first.set & next.keep) | next.set)};
}

// The SGR parameters that change the attribute, as a table: colour
// sequences are most of what the renderer reads.
constexpr uint8_t kRenditions = 48;

struct RenditionTable {
    AttrChange change[kRenditions];
    constexpr RenditionTable() : change() {
        change[0] = {0, kNormalAttr};
        change[1] = {0xFF, kBrightBit};
        change[5] = {0xFF, kBlinkBit};
        for (uint8_t digit = 0; digit < 8; ++digit) {
            change[30 + digit] = {kForegroundKeep, kColourMap[digit]};
            change[40 + digit] = {kBackgroundKeep, static_cast<uint8_t>(kColourMap[digit] << 4)};
        }
    }
};
constexpr RenditionTable kRenditionTable;

// One SGR parameter; values not listed leave the attribute as it is.
AttrChange Rendition(uint16_t n) {
    return n < kRenditions ? kRenditionTable.change[n] : AttrChange();
}

// The parameters of the sequence in progress, taken as they arrive: the
// first ones kept as numbers (CUP's row and column, the n of the other
// finals), each marked missing when it had no digit, and all of them folded
// into one attribute change for SGR, where a missing one reads as 0. The
// numbers count modulo 65536.
constexpr uint8_t kKeptParams = 2;

struct Params {
    uint16_t value[kKeptParams];
    uint8_t given;  // bit i: parameter i had a digit
    uint8_t count;  // parameters begun: the first digit begins one, each ";" another
    uint16_t current;
    bool currentGiven;
    AttrChange rendition;
};
Params params;

// The parameter functions take the parameters they work on, so that a
// sequence read in one pass keeps them in a local of its own.
inline void EndParam(Params& p) {
    uint8_t index = static_cast<uint8_t>(p.count - 1);
    if (index < kKeptParams) {
        p.value[index] = p.current;
        if (p.currentGiven) p.given |= 1u << index;
    }
    p.rendition = Then(p.rendition, Rendition(p.currentGiven ? p.current : 0));
}

// A parameter byte: a digit or ";".
inline void ParamByte(Params& p, uint8_t ch) {
    if (IsDigit(ch)) {
        p.current = static_cast<uint16_t>(p.current * 10 + (ch - '0'));
        p.currentGiven = true;
        return;
    }
    EndParam(p);
    ++p.count;
    p.current = 0;
    p.currentGiven = false;
}

void BeginParams(Params& p, uint8_t firstDigit) {
    p.given = 0;
    p.count = 1;
    p.current = static_cast<uint16_t>(firstDigit - '0');
    p.currentGiven = true;
    p.rendition = AttrChange();
}

bool Given(uint8_t index) {
    return (params.given >> index) & 1;
}

// Moves to a target computed in 16 bits, of which the low byte counts; the
// text window ignores a target outside it.
void MoveTo(uint16_t column, uint16_t row) {
    TextGotoXY(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
}

// CUU, CUD, CUF, CUB: n rows up or down, n columns right or left; any other
// final byte does nothing.
void MoveCursor(uint8_t final, uint16_t n) {
    uint16_t column = TextWhereX();
    uint16_t row = TextWhereY();
    switch (final) {
        case 'A':
            row -= n;
            break;
        case 'B':
            row += n;
            break;
        case 'C':
            column += n;
            break;
        case 'D':
            column -= n;
            break;
        default:
            return;
    }
    MoveTo(column, row);
}

// CUP with parameters: row alone goes to column 1 of that row; row ";"
// column goes there; row ";" without a column does nothing.
void CursorPosition() {
    if (params.count == 1) {
        MoveTo(1, params.value[0]);
    } else if (Given(1)) {
        MoveTo(params.value[1], params.value[0]);
    }
}

// A sequence with parameters has ended with final, which acts on them.
// Unknown finals are dropped.
void EndParams(uint8_t final) {
    EndParam(params);
    switch (final) {
        case 'H':  // CUP
        case 'F':  // taken as CUP
            CursorPosition();
            break;
        case 'J':  // ED: only the whole-screen form 2 clears
            if (params.value[0] == 2) TextClear();
            break;
        case 'm':  // SGR: each parameter in turn
            LocalAttr =
                static_cast<uint8_t>((LocalAttr & params.rendition.keep) | params.rendition.set);
            break;
        default:  // CUU, CUD, CUF, CUB by n; everything else is dropped
            MoveCursor(final, params.value[0]);
    }
}

// A byte outside any sequence: the controls the door handles itself, ESC
// starting a sequence, everything else written to the window.
void Idle(uint8_t ch) {
    switch (ch) {
        case kEscape:
            AnsiPending.Append(static_cast<char>(kEscape));
            break;
        case kNul:
            break;
        case kBackspace:
        case kDelete:
            if (TextWhereX() > 1) TextWrite("\b \b");
            break;
        case kTab:
            do TextPutByte(' ');
            while (TextWhereX() % kTabWidth != 1);
            break;
        case kFormFeed:
            TextClear();
            break;
        default:
            TextPutByte(ch);
    }
}

// After ESC: "[" opens a control sequence; another ESC shows the first as a
// glyph and starts over; any other byte shows both as glyphs.
void AfterEscape(uint8_t ch) {
    if (ch == '[') {
        AnsiPending.Append('[');
        return;
    }
    TextPutByte(kEscape);
    if (ch == kEscape) return;
    AnsiPending.Clear();
    TextPutByte(ch);
}

// After ESC [: a digit starts the parameters; the final bytes below act with
// no parameters; anything else is dropped.
void AfterBracket(uint8_t ch) {
    if (IsDigit(ch)) {
        BeginParams(params, ch);
        AnsiPending.Append(static_cast<char>(ch));
        return;
    }
    AnsiPending.Clear();
    switch (ch) {
        case 's':  // SCP: save cursor position
            SavedRow = TextWhereY();
            SavedCol = TextWhereX();
            break;
        case 'u':  // RCP: restore cursor position
            MoveTo(SavedCol, SavedRow);
            break;
        case 'K':  // EL: clear to end of line
            TextClearEol();
            break;
        case 'H':  // CUP home
        case 'F':  // taken as CUP home
            MoveTo(1, 1);
            break;
        default:  // CUU, CUD, CUF, CUB by one; the rest is dropped
            MoveCursor(ch, 1);
    }
}

// Among the parameters: digits and ";" are taken while the pending sequence
// has room (beyond its 255 bytes they are discarded); any other byte is the
// final one and is never shown.
void InParams(uint8_t ch) {
    if (!IsParam(ch)) {
        AnsiPending.Clear();
        EndParams(ch);
        return;
    }
    if (AnsiPending.len == String::Capacity()) return;
    AnsiPending.Append(static_cast<char>(ch));
    ParamByte(params, ch);
}

}  // namespace

void LocalAnsiReset() {
    AnsiPending.Clear();
    SavedRow = 1;
    SavedCol = 1;
}

void LocalPutChar(uint8_t ch) {
    switch (State()) {
        case AnsiState::kIdle:
            Idle(ch);
            break;
        case AnsiState::kEscape:
            AfterEscape(ch);
            break;
        case AnsiState::kBracket:
            AfterBracket(ch);
            break;
        case AnsiState::kParams:
            InParams(ch);
    }
}

// The byte-by-byte rules, with two shortcuts that give the same result: a
// run of glyphs outside a sequence goes to the window in one call, and a
// sequence with parameters acts in place, its parameters taken as they are
// read, without passing through AnsiPending; one that the text cuts off
// goes the byte-by-byte way from its ESC on, which takes its parameters
// anew.
void LocalWrite(StrRef text) {
    uint8_t i = 0;
    while (i < text.len) {
        if (State() == AnsiState::kIdle) {
            const uint8_t start = i;
            while (i < text.len && ShownWhenIdle(text.Byte(i))) ++i;
            if (i > start) {
                TextWriteGlyphs(StrRef(text.text + start, i - start));
                continue;
            }
            uint16_t end = i + 2;  // after ESC [; 16 bits: i may stand at the last byte
            if (text.Byte(i) == kEscape && end < text.len && text.Byte(i + 1) == '[' &&
                IsDigit(text.Byte(end))) {
                Params read;
                BeginParams(read, text.Byte(end));
                while (++end < text.len && IsParam(text.Byte(end))) ParamByte(read, text.Byte(end));
                if (end < text.len) {
                    params = read;
                    EndParams(text.Byte(end));
                    i = static_cast<uint8_t>(end + 1);
                    continue;
                }
            }
        }
        LocalPutChar(text.Byte(i++));
    }
}

void LocalSetColor(int16_t foreground, int16_t background) {
    LocalWrite(AnsiColorSequence((background * 16) | foreground));
}
