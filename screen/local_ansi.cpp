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
// controls (BEL, LF, CR). Of the bytes from 0x20 up only DEL does not show
// (ShowsAsGlyph): the glyph scan tests each byte with a compare or a bit of
// this mask, as it writes the cell, with no table to read.
constexpr uint32_t kIdleNonGlyphs = 1u << kNul | 1u << kBell | 1u << kBackspace | 1u << kTab |
                                    1u << kLineFeed | 1u << kFormFeed | 1u << kCarriageReturn |
                                    1u << kEscape;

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
// sequences are most of what the renderer reads. Every larger value reads
// the last entry, which changes nothing.
constexpr uint8_t kRenditions = 48;

struct RenditionTable {
    AttrChange change[kRenditions + 1];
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
    return kRenditionTable.change[n < kRenditions ? n : kRenditions];
}

// The interpreter's states: outside a sequence, after ESC, after ESC [, and
// among the parameters. Between writes AnsiPending holds the bytes of the
// state's sequence, so the state follows from its length.
enum class AnsiState : uint8_t { kIdle, kEscape, kBracket, kParams };

AnsiState StateOfPending() {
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

// The parameters of the sequence in progress, taken as they arrive: the
// first ones kept as numbers (CUP's row and column, the n of the other
// finals), a missing one as 0, and all of them folded into one attribute
// change for SGR, where a missing one reads as 0 too. The numbers count
// modulo 65536. They outlive a write that ends among them.
constexpr uint8_t kKeptParams = 2;

struct Params {
    uint16_t value[kKeptParams];
    uint8_t count;  // parameters begun: the first digit begins one, each ";" another
    uint16_t current;
    AttrChange rendition;
};
Params params;

// A parameter ends at ";" or the final byte.
inline void EndParam(Params& p) {
    const uint8_t index = static_cast<uint8_t>(p.count - 1);
    if (index < kKeptParams) p.value[index] = p.current;
    p.rendition = Then(p.rendition, Rendition(p.current));
}

void BeginParams(Params& p, uint8_t firstDigit) {
    p.count = 1;
    p.current = static_cast<uint16_t>(firstDigit - '0');
    p.rendition = AttrChange();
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
// column goes there; row ";" without a column does nothing, as its column
// 0 lies outside the window.
void CursorPosition(const Params& p) {
    MoveTo(p.count == 1 ? 1 : p.value[1], p.value[0]);
}

// A sequence with parameters has ended with final, which acts on them.
// Unknown finals are dropped.
void EndParams(Params& p, uint8_t final) {
    EndParam(p);
    switch (final) {
        case 'm':  // SGR: each parameter in turn
            LocalAttr = static_cast<uint8_t>((LocalAttr & p.rendition.keep) | p.rendition.set);
            break;
        case 'H':  // CUP
        case 'F':  // taken as CUP
            CursorPosition(p);
            break;
        case 'J':  // ED: only the whole-screen form 2 clears
            if (p.value[0] == 2) TextClear();
            break;
        default:  // CUU, CUD, CUF, CUB by n; everything else is dropped
            MoveCursor(final, p.value[0]);
    }
}

// A byte outside any sequence that the glyph scan stopped at, other than
// ESC: the controls the door handles itself, the teletype's own ones.
void IdleControl(uint8_t ch) {
    switch (ch) {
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
        default:  // BEL, LF, CR
            TextPutByte(ch);
    }
}

// Outside a sequence: each run of glyphs goes into video memory as it is
// scanned, the controls between them act. Returns where an ESC or the end of the
// text stops it.
const uint8_t* Idle(const uint8_t* at, const uint8_t* end) {
    for (;;) {
        at += TextWriteShown(
            StrRef(reinterpret_cast<const char*>(at), static_cast<uint8_t>(end - at)),
            kIdleNonGlyphs);
        if (at == end || *at == kEscape) return at;
        IdleControl(*at++);
    }
}

// After ESC [ with no parameter: the final bytes below act; anything else
// is dropped.
void NoParams(uint8_t ch) {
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

}  // namespace

void LocalAnsiReset() {
    AnsiPending.Clear();
    SavedRow = 1;
    SavedCol = 1;
}

void LocalPutChar(uint8_t ch) {
    const char byte = static_cast<char>(ch);
    LocalWrite(StrRef(&byte, 1));
}

// One pass over the bytes, in the state the last write left. Outside a
// sequence a run of glyphs goes to the window in one call; ESC starts a
// sequence, whose parameters are taken as they are read and which acts at
// its final byte. Each state goes straight on to the next while the write
// has bytes. The bytes of a sequence that the write leaves unfinished are
// kept in AnsiPending, so that the next write goes on from there: digits
// and ";" count while the sequence has at most 255 bytes, and are passed
// over beyond, which only a sequence begun in an earlier write can reach.
void LocalWrite(StrRef text) {
    const uint8_t* at = reinterpret_cast<const uint8_t*>(text.text);
    const uint8_t* const end = at + text.len;
    // The bytes of the sequence in progress that this write holds begin at
    // sequence, those of earlier writes are in AnsiPending; its digits and
    // ";" count up to taken.
    const uint8_t* sequence = at;
    const uint8_t* taken = end;
    if (AnsiPending.len + text.len > String::Capacity()) {
        taken = at + (String::Capacity() - AnsiPending.len);
    }
    Params p = params;
    AnsiState state = StateOfPending();
    while (at < end) {
        if (state == AnsiState::kIdle) {
            // A sequence that follows another at once needs no glyph scan.
            if (*at != kEscape) {
                at = Idle(at, end);
                if (at == end) break;
            }
            sequence = at++;
            taken = end;
            state = AnsiState::kEscape;
            if (at == end) break;
        }
        if (state == AnsiState::kEscape) {
            // "[" opens a control sequence; another ESC shows the first as a
            // glyph and starts over; any other byte shows both.
            const uint8_t ch = *at++;
            if (ch != '[') {
                AnsiPending.Clear();
                TextPutByte(kEscape);
                if (ch == kEscape) {
                    sequence = at - 1;
                    taken = end;
                    continue;
                }
                TextPutByte(ch);
                state = AnsiState::kIdle;
                continue;
            }
            state = AnsiState::kBracket;
            if (at == end) break;
        }
        if (state == AnsiState::kBracket) {
            // A digit starts the parameters; other bytes end the sequence.
            const uint8_t ch = *at++;
            if (!IsDigit(ch)) {
                AnsiPending.Clear();
                NoParams(ch);
                state = AnsiState::kIdle;
                continue;
            }
            BeginParams(p, ch);
            state = AnsiState::kParams;
        }
        // Among the parameters: digits and ";" up to taken count, those
        // beyond are passed over; any other byte is the final one and is
        // never shown.
        for (; at < taken; ++at) {
            const uint8_t digit = static_cast<uint8_t>(*at - '0');
            if (digit < 10) {
                p.current = static_cast<uint16_t>(p.current * 10 + digit);
            } else if (*at == ';') {
                EndParam(p);
                ++p.count;
                p.current = 0;
            } else {
                break;
            }
        }
        if (at == taken) {
            while (at < end && (IsDigit(*at) || *at == ';')) ++at;
        }
        if (at == end) break;
        AnsiPending.Clear();
        EndParams(p, *at++);
        state = AnsiState::kIdle;
    }
    if (state != AnsiState::kIdle) {
        AnsiPending.Append(
            StrRef(reinterpret_cast<const char*>(sequence), static_cast<uint8_t>(end - sequence)));
    }
    params = p;
}

void LocalSetColor(int16_t foreground, int16_t background) {
    LocalWrite(AnsiColorSequence((background * 16) | foreground));
}
