#include "screen/local_ansi.h"

#include "platform/ascii.h"
#include "platform/services.h"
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

// What a cursor move, a colour change or a clear does, as one formula:
// the attribute becomes (attribute AND attrKeep) OR attrSet; a move goes to
// ((column AND keep) + column, (row AND keep) + row) in the low byte, which
// is all that counts of a target (MoveTo), so that keep 0 goes to a place
// and keep 0xFF moves by a distance; clears clears the window. A sequence
// that does nothing changes nothing.
struct Effect {
    uint8_t attrKeep = 0xFF;
    uint8_t attrSet = 0;
    uint8_t column = 0;
    uint8_t row = 0;
    uint8_t keep = 0xFF;
    bool moves = false;
    bool clears = false;
};

[[gnu::always_inline]] inline void Apply(const Effect& e) {
    LocalAttr = static_cast<uint8_t>((LocalAttr & e.attrKeep) | e.attrSet);
    if (e.moves) {
        MoveTo(static_cast<uint8_t>((TextWhereX() & e.keep) + e.column),
               static_cast<uint8_t>((TextWhereY() & e.keep) + e.row));
    } else if (e.clears) {
        TextClear();
    }
}

Effect MoveBy(int16_t columns, int16_t rows) {
    Effect e;
    e.column = static_cast<uint8_t>(columns);
    e.row = static_cast<uint8_t>(rows);
    e.moves = true;
    return e;
}

Effect MoveToPlace(uint16_t column, uint16_t row) {
    Effect e = MoveBy(static_cast<int16_t>(column), static_cast<int16_t>(row));
    e.keep = 0;
    return e;
}

// CUU, CUD, CUF, CUB: n rows up or down, n columns right or left; any other
// final byte does nothing.
Effect CursorMove(uint8_t final, uint16_t n) {
    const int16_t by = static_cast<int16_t>(n);
    switch (final) {
        case 'A':
            return MoveBy(0, static_cast<int16_t>(-by));
        case 'B':
            return MoveBy(0, by);
        case 'C':
            return MoveBy(by, 0);
        case 'D':
            return MoveBy(static_cast<int16_t>(-by), 0);
        default:
            return Effect();
    }
}

// CUP with parameters: row alone goes to column 1 of that row; row ";"
// column goes there; row ";" without a column does nothing, as its column
// 0 lies outside the window.
Effect CursorPosition(const Params& p) {
    return MoveToPlace(p.count == 1 ? 1 : p.value[1], p.value[0]);
}

// What a sequence with parameters, the last one ended, does at its final
// byte. Unknown finals are dropped.
Effect EffectOfParams(const Params& p, uint8_t final) {
    Effect e;
    switch (final) {
        case 'm':  // SGR: each parameter in turn
            e.attrKeep = p.rendition.keep;
            e.attrSet = p.rendition.set;
            return e;
        case 'H':  // CUP
        case 'F':  // taken as CUP
            return CursorPosition(p);
        case 'J':  // ED: only the whole-screen form 2 clears
            e.clears = p.value[0] == 2;
            return e;
        default:  // CUU, CUD, CUF, CUB by n; everything else is dropped
            return CursorMove(final, p.value[0]);
    }
}

// The memo of whole control sequences. Art repeats a few hundred to a few
// thousand sequences (colour changes, cursor positions, forward moves), and
// reading their parameters a byte at a time is most of the rendering's
// cost. So a sequence that lies whole in one write, with a digit after
// ESC [ and at most kMemoKeyBytes bytes from there to its final byte, is
// looked up by those bytes in a direct-mapped table of the effect that the
// state machine below found for it when it first read it. A hit applies
// the effect at once; a miss takes the state machine, which fills the slot
// at the final byte.
// What a sequence does follows from its bytes alone, so a slot never goes
// stale. The platform lends the table's memory; without it nothing is
// remembered.
constexpr uint8_t kMemoKeyBytes = 16;

// The bytes from the first parameter to the final, zero beyond, in two
// words; all zero for no sequence (a key begins with a digit).
struct MemoKey {
    uint64_t low;
    uint64_t high;
};

struct MemoSlot {
    MemoKey key;
    Effect effect;
};
static_assert(sizeof(MemoSlot) <= kSequenceMemoSlotBytes, "a memo slot outgrows the platform's");
static_assert((kSequenceMemoSlots & (kSequenceMemoSlots - 1)) == 0,
              "memo slots count in powers of two");

// The platform's memory for the memo, asked for at the first write; none
// when the platform lends no slots.
MemoSlot* memo;

void OpenMemo() {
    if (kSequenceMemoSlots != 0) memo = static_cast<MemoSlot*>(SequenceMemoArea());
}

constexpr uint64_t kEachByte = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

uint64_t LoadWord(const uint8_t* bytes) {
    uint64_t word;
    __builtin_memcpy(&word, bytes, sizeof word);
    return word;
}

// The high bit of each byte of word that is no parameter byte (a digit or
// ";"), the other bits clear. A byte's low seven bits are compared with "0"
// and with one past "9" by adding to them, which carries into the high bit
// of no other byte; ";" is the byte that the XOR with it clears. A byte from
// 0x80 up is never a parameter.
uint64_t NonParams(uint64_t word) {
    const uint64_t low7 = word & ~kHighBits;
    const uint64_t fromZero = low7 + (0x80 - '0') * kEachByte;
    const uint64_t pastNine = low7 + (0x80 - '9' - 1) * kEachByte;
    const uint64_t digits = fromZero & ~pastNine & ~word;
    const uint64_t other = word ^ (';' * kEachByte);
    const uint64_t notSemicolon = ((other & ~kHighBits) + ~kHighBits) | other;
    return ~(digits | ~notSemicolon) & kHighBits;
}

// The key's bytes from from on of a sequence that the write ends within
// them, with zeros past end, which no parameter is: when the write has the
// key's length, its last bytes shifted down to from, else copied a byte at
// a time.
[[gnu::noinline]] MemoKey PaddedBytes(const uint8_t* begin, const uint8_t* from,
                                      const uint8_t* end) {
    const unsigned skip = 8 * static_cast<unsigned>(kMemoKeyBytes - (end - from));
    if (end - begin < kMemoKeyBytes) {
        uint8_t padded[kMemoKeyBytes] = {};
        for (uint8_t i = 0; from + i < end; ++i) padded[i] = from[i];
        return {LoadWord(padded), LoadWord(padded + 8)};
    }
    const uint64_t low = LoadWord(end - kMemoKeyBytes);
    const uint64_t high = LoadWord(end - 8);
    if (skip >= 64) return {high >> (skip - 64), 0};
    return {(low >> skip) | (high << (64 - skip)), high >> skip};
}

// The key of the sequence whose parameters begin at from in the write from
// begin to end, and the length of its bytes up to the final one; length 0
// when the final byte does not lie within the key's bytes and before end.
[[gnu::always_inline]] inline MemoKey KeyAt(const uint8_t* begin, const uint8_t* from,
                                            const uint8_t* end, uint8_t& length) {
    MemoKey key = end - from >= kMemoKeyBytes ? MemoKey{LoadWord(from), LoadWord(from + 8)}
                                              : PaddedBytes(begin, from, end);
    length = 0;
    const uint64_t lowStops = NonParams(key.low);
    const uint64_t highStops = NonParams(key.high);
    uint8_t last;  // the final byte's index
    if (lowStops != 0) {
        last = static_cast<uint8_t>(__builtin_ctzll(lowStops) / 8);
        key.low &= ~0ull >> (56 - 8 * last);
        key.high = 0;
    } else if (highStops != 0) {
        last = static_cast<uint8_t>(8 + __builtin_ctzll(highStops) / 8);
        key.high &= ~0ull >> (120 - 8 * last);
    } else {
        return key;
    }
    if (last < end - from) length = static_cast<uint8_t>(last + 1);
    return key;
}

MemoSlot& SlotOf(const MemoKey& key) {
    const uint64_t mixed = (key.low ^ (key.high * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
    return memo[static_cast<uint16_t>(mixed >> 48) & (kSequenceMemoSlots - 1)];
}

// The slot that a sequence the memo did not know goes into, and its key;
// no slot when the sequence is not one to remember.
struct Lesson {
    MemoSlot* slot;
    MemoKey key;
};

// Acts on the sequence at ESC when the memo knows it and returns the byte
// after it. Otherwise returns nullptr for the state machine to read it,
// and when the sequence is one to remember, lesson takes its slot and key:
// the state machine reads it up to the final byte that the key ends with.
const uint8_t* RememberedSequence(const uint8_t* begin, const uint8_t* escape, const uint8_t* end,
                                  Lesson& lesson) {
    lesson.slot = nullptr;
    if (kSequenceMemoSlots == 0 || end - escape < 4 || escape[1] != '[' || !IsDigit(escape[2])) {
        return nullptr;
    }
    uint8_t length;
    const MemoKey key = KeyAt(begin, escape + 2, end, length);
    if (length == 0) return nullptr;
    MemoSlot& slot = SlotOf(key);
    if (slot.key.low != key.low || slot.key.high != key.high) {
        lesson = {&slot, key};
        return nullptr;
    }
    Apply(slot.effect);
    return escape + 2 + length;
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
            Apply(CursorMove(ch, 1));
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
    const uint8_t* const begin = reinterpret_cast<const uint8_t*>(text.text);
    const uint8_t* at = begin;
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
    // The memo's slot for the sequence in progress, when it began in this
    // write and the memo is to learn it.
    Lesson lesson = {nullptr, {0, 0}};
    if (memo == nullptr) OpenMemo();
    while (at < end) {
        if (state == AnsiState::kIdle) {
            // A sequence that follows another at once needs no glyph scan.
            if (*at != kEscape) {
                at = Idle(at, end);
                if (at == end) break;
            }
            if (const uint8_t* after = RememberedSequence(begin, at, end, lesson)) {
                at = after;
                continue;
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
        EndParam(p);
        const Effect effect = EffectOfParams(p, *at);
        if (lesson.slot != nullptr) *lesson.slot = {lesson.key, effect};
        Apply(effect);
        ++at;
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
