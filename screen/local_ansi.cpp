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

// Lengths of AnsiPending in the states ESC seen and ESC [ seen; longer means
// parameters are being collected.
constexpr uint8_t kEscapeSeen = 1;
constexpr uint8_t kBracketSeen = 2;

// Attribute bits and values that SGR parameters set.
constexpr uint8_t kNormalAttr = 0x07;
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

bool StartsWith(StrRef text, uint8_t ch) {
    return text.len != 0 && text.Byte(0) == ch;
}

StrRef Rest(StrRef text) {
    return StrRef(text.text + 1, text.len - 1);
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
// column goes there. Row ";" without a column does nothing: the missing
// column reads as 0, which lies outside every window.
void CursorPosition(StrRef params) {
    uint16_t row = ParseNumber(params);
    if (!StartsWith(params, ';')) {
        MoveTo(1, row);
        return;
    }
    params = Rest(params);
    MoveTo(ParseNumber(params), row);
}

// One SGR parameter applied to an attribute; values not listed leave it.
uint8_t Rendition(uint8_t attr, uint16_t n) {
    if (n == 0) return kNormalAttr;
    if (n == 1) return attr | kBrightBit;
    if (n == 5) return attr | kBlinkBit;
    if (n >= 30 && n <= 37) return (attr & kForegroundKeep) | kColourMap[n - 30];
    if (n >= 40 && n <= 47) return (attr & kBackgroundKeep) | kColourMap[n - 40] << 4;
    return attr;
}

// SGR: each parameter in turn, an empty one read as 0.
void SelectRendition(StrRef params) {
    for (;;) {
        LocalAttr = Rendition(LocalAttr, ParseNumber(params));
        if (!StartsWith(params, ';')) return;
        params = Rest(params);
    }
}

// A sequence with parameters has ended with final; params are the digits and
// semicolons between ESC [ and it. Unknown finals are dropped.
void ActOnParams(uint8_t final, StrRef params) {
    switch (final) {
        case 'H':  // CUP
        case 'F':  // taken as CUP
            CursorPosition(params);
            break;
        case 'J':  // ED: only the whole-screen form 2 clears
            if (ParseNumber(params) == 2) TextClear();
            break;
        case 'm':  // SGR
            SelectRendition(params);
            break;
        default:  // CUU, CUD, CUF, CUB by n; everything else is dropped
            MoveCursor(final, ParseNumber(params));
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

// Collecting parameters: digits and ";" are kept (up to the string's limit),
// any other byte ends the sequence and is never shown.
void InParams(uint8_t ch) {
    if (IsParam(ch)) {
        AnsiPending.Append(static_cast<char>(ch));
        return;
    }
    ActOnParams(ch, StrRef(AnsiPending.text + kBracketSeen, AnsiPending.len - kBracketSeen));
    AnsiPending.Clear();
}

}  // namespace

uint16_t ParseNumber(StrRef& text) {
    uint16_t n = 0;
    uint8_t i = 0;
    for (; i < text.len && IsDigit(text.Byte(i)); ++i) n = n * 10 + (text.Byte(i) - '0');
    text = StrRef(text.text + i, text.len - i);
    return n;
}

void LocalPutChar(uint8_t ch) {
    switch (AnsiPending.len) {
        case 0:
            Idle(ch);
            break;
        case kEscapeSeen:
            AfterEscape(ch);
            break;
        case kBracketSeen:
            AfterBracket(ch);
            break;
        default:
            InParams(ch);
    }
}

// The byte-by-byte rules, with three shortcuts that give the same result: a
// run of glyphs outside a sequence goes to the window in one call, a
// sequence with parameters that lies whole in the text acts in place, and a
// run of parameter bytes is appended to the pending sequence at once.
void LocalWrite(StrRef text) {
    uint8_t i = 0;
    while (i < text.len) {
        const uint8_t start = i;
        if (AnsiPending.len == 0) {
            while (i < text.len && ShownWhenIdle(text.Byte(i))) ++i;
            if (i > start) {
                TextWriteGlyphs(StrRef(text.text + start, i - start));
                continue;
            }
            uint16_t end = i + kBracketSeen;  // 16 bits: i may stand at the last byte
            if (text.Byte(i) == kEscape && end < text.len && text.Byte(i + 1) == '[' &&
                IsDigit(text.Byte(end))) {
                while (end < text.len && IsParam(text.Byte(end))) ++end;
                if (end < text.len) {
                    ActOnParams(text.Byte(end),
                                StrRef(text.text + i + kBracketSeen, end - i - kBracketSeen));
                    i = static_cast<uint8_t>(end + 1);
                    continue;
                }
            }
        } else if (AnsiPending.len > kBracketSeen) {
            while (i < text.len && IsParam(text.Byte(i))) ++i;
            if (i > start) {
                AnsiPending.Append(StrRef(text.text + start, i - start));
                continue;
            }
        }
        LocalPutChar(text.Byte(i++));
    }
}

void LocalSetColor(int16_t foreground, int16_t background) {
    LocalWrite(AnsiColorSequence((background * 16) | foreground));
}
