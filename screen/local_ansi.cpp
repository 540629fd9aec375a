#include "screen/local_ansi.h"

#include "platform/ascii.h"
#include "platform/byte_block.h"
#include "platform/services.h"
#include "platform/textwin.h"
#include "screen/ansi_color.h"
#include "screen/direct_video.h"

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

// Takes a digit or ";" into the parameters; false for any other byte, the
// final one, which is left.
inline bool TakeParamByte(Params& p, uint8_t ch) {
    const uint8_t digit = static_cast<uint8_t>(ch - '0');
    if (digit < 10) {
        p.current = static_cast<uint16_t>(p.current * 10 + digit);
    } else if (ch == ';') {
        EndParam(p);
        ++p.count;
        p.current = 0;
    } else {
        return false;
    }
    return true;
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

// What a final other than "s", "u" and "K" does right after ESC [: home,
// or a move by one.
Effect NoParamsEffect(uint8_t ch) {
    switch (ch) {
        case 'H':  // CUP home
        case 'F':  // taken as CUP home
            return MoveToPlace(1, 1);
        default:  // CUU, CUD, CUF, CUB by one; the rest is dropped
            return CursorMove(ch, 1);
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
        default:
            Apply(NoParamsEffect(ch));
    }
}

// ---- The fast pass ------------------------------------------------------
//
// Where the compiler has vector instructions and the platform lends memory
// for a memo (the Linux program), a write is first read by a pass built for
// speed, which hands over to the state machine below at anything it does
// not read itself. It looks at the whole write at once: a bit for each byte
// that ends a run of glyphs and for each that is no parameter byte, from
// which each glyph run's length and each sequence's final byte follow
// without a loop over the bytes. Glyph runs go into video memory a run at a
// time; a control sequence whose bytes lie whole in the write is looked up
// by those bytes in a memo of what it does, which is learnt from the
// sequence's parameters the first time it is seen. What a sequence does
// follows from its bytes alone, so an entry never goes stale. The cursor
// and the attribute are kept here while the pass runs and given to the text
// window before anything else writes.

#if defined(__SSE2__)

// A memo key: the bytes of a sequence from its "[" to its final byte,
// zero behind them, so that no key is all zero as an empty slot's is.
constexpr uint8_t kMemoKeyBytes = kBlockBytes;

// The cursor as one word: its column in the low half, its row in the high
// one. Only the low byte of each half counts, as only the low byte of a
// target counts in MoveTo.
constexpr uint32_t kLowBytes = 0x00FF00FF;
constexpr uint32_t kHalfSigns = 0x80008000;

uint32_t CursorWord(uint8_t column, uint8_t row) {
    return column | static_cast<uint32_t>(row) << 16;
}

uint32_t CursorNow() {
    return CursorWord(TextWhereX(), TextWhereY());
}

void MoveCursor(uint32_t cursor) {
    TextGotoXY(static_cast<uint8_t>(cursor), static_cast<uint8_t>(cursor >> 16));
}

// An effect as the fast pass applies it to the cursor word: a move by a
// distance keeps the word and adds to it, a move to a place keeps nothing.
struct WordEffect {
    uint32_t keep;
    uint32_t add;
    uint8_t attrKeep;
    uint8_t attrSet;
    bool clears;
};

WordEffect AsWordEffect(const Effect& e) {
    WordEffect word = {kLowBytes, 0, e.attrKeep, e.attrSet, e.clears};
    if (e.moves) {
        word.keep = e.keep == 0 ? 0 : kLowBytes;
        word.add = CursorWord(e.column, e.row);
    }
    return word;
}

struct MemoSlot {
    ByteBlock key;
    WordEffect effect;
};
static_assert(sizeof(MemoSlot) <= kSequenceMemoSlotBytes, "a memo slot outgrows the platform's");
static_assert((kSequenceMemoSlots & (kSequenceMemoSlots - 1)) == 0,
              "memo slots count in powers of two");

// The platform's memory for the memo, asked for at the first write.
MemoSlot* memo;

// For each key length less one, the mask of its bytes in a block.
struct KeyMasks {
    uint8_t mask[kMemoKeyBytes][kBlockBytes];
    constexpr KeyMasks() : mask() {
        for (uint8_t last = 0; last < kMemoKeyBytes; ++last) {
            for (uint8_t i = 0; i <= last; ++i) mask[last][i] = 0xFF;
        }
    }
};
constexpr KeyMasks kKeyMasks;

// The key of the sequence whose "[" is at bracket and which has length
// bytes from there to its final byte (1 to kMemoKeyBytes).
inline ByteBlock KeyOf(const uint8_t* bracket, size_t length) {
    return LoadBlock(bracket) & LoadBlock(kKeyMasks.mask[length - 1]);
}

// A key has two slots it may lie in: the memo looks in the first, and in
// the second only when the first holds another key. Both numbers are bits
// of the key's halves mixed by multiplying, which every byte of the key
// moves: the first slot's the top bits, the second's those below.
constexpr uint8_t kSlotBits = __builtin_ctzll(kSequenceMemoSlots | (1ull << 63));

inline uint64_t Mixed(ByteBlock key) {
    uint64_t halves[2];
    __builtin_memcpy(halves, &key, sizeof halves);
    return (halves[0] ^ (halves[1] << 29 | halves[1] >> 35)) * 0x9E3779B97F4A7C15ull;
}

inline uint32_t FirstSlot(uint64_t mixed) {
    return static_cast<uint32_t>(mixed >> (64 - kSlotBits));
}

inline uint32_t SecondSlot(uint64_t mixed) {
    return static_cast<uint32_t>(mixed >> (64 - 2 * kSlotBits)) & (kSequenceMemoSlots - 1);
}

inline bool Holds(const MemoSlot& slot, ByteBlock key) {
    return BlockBits(slot.key == key) == 0xFFFF;
}

// A key learnt takes its first slot when that is free, else its second
// when that is, else the first from the key there.
void Learn(ByteBlock key, const Effect& effect) {
    const uint64_t mixed = Mixed(key);
    const ByteBlock none = {};
    MemoSlot* slot = &memo[FirstSlot(mixed)];
    MemoSlot* const second = &memo[SecondSlot(mixed)];
    if (!Holds(*slot, none) && Holds(*second, none)) slot = second;
    *slot = {key, AsWordEffect(effect)};
}

// The finals after ESC [ alone that keep or use the saved position or
// clear: what they do depends on more than their bytes.
bool TakesState(uint8_t ch) {
    return ch == 's' || ch == 'u' || ch == 'K';
}

// What a sequence with its parameters from params on and its final byte at
// final does: the state machine's reading of the same bytes.
Effect ReadSequence(const uint8_t* params, const uint8_t* final) {
    Params p;
    BeginParams(p, *params++);
    while (params < final) TakeParamByte(p, *params++);
    EndParam(p);
    return EffectOfParams(p, *final);
}

// A copy of the write, zero behind its end for a block's reads past it,
// and the bits of its bytes: special where a glyph run ends (a byte below a
// blank, or DEL), stop where a parameter string ends (neither a digit nor
// ";"). The byte past the write's end has both bits.
constexpr uint8_t kZeroBehind = 64 + kBlockBytes;
constexpr uint16_t kCopyBytes = 256 + kZeroBehind;
constexpr uint8_t kBitWords = 256 / 64;

struct WriteBits {
    alignas(16) uint8_t bytes[kCopyBytes];
    uint64_t special[kBitWords];
    uint64_t stop[kBitWords];
};

// The bits of one block's bytes: where a glyph run ends, and where a
// parameter string does.
inline unsigned GlyphEnds(ByteBlock block) {
    return BlockBits((block < kBlank) | (block == kDelete));
}

inline unsigned ParamEnds(ByteBlock block) {
    const ByteBlock digit = block - static_cast<uint8_t>('0');
    return ~BlockBits((digit < 10) | (block == ';')) & 0xFFFF;
}

void ReadWrite(WriteBits& w, const uint8_t* at, uint8_t len) {
    __builtin_memcpy(w.bytes, at, len);
    __builtin_memset(w.bytes + len, 0, kZeroBehind);
    // Four blocks make a word of bits; a write's last word is read on into
    // the zeros behind it, whose bits are set in both.
    for (uint8_t word = 0; word < kBitWords; ++word) {
        const uint8_t* bytes = w.bytes + word * 64;
        uint64_t special = 0;
        uint64_t stop = 0;
        if (word * 64 <= len) {
            for (uint8_t b = 0; b < 4; ++b) {
                const ByteBlock block = LoadBlock(bytes + b * kBlockBytes);
                special |= static_cast<uint64_t>(GlyphEnds(block)) << (16 * b);
                stop |= static_cast<uint64_t>(ParamEnds(block)) << (16 * b);
            }
        }
        w.special[word] = special;
        w.stop[word] = stop;
    }
    w.special[len / 64] |= 1ull << (len % 64);
    w.stop[len / 64] |= 1ull << (len % 64);
}

// The first byte whose bit is set in a word of bits past the one that
// holds i; there is one at the write's end at the latest.
[[gnu::noinline]] size_t NextBitFurther(const uint64_t* bits, size_t i) {
    size_t k = i / 64 + 1;
    while (bits[k] == 0) ++k;
    return k * 64 + static_cast<unsigned>(__builtin_ctzll(bits[k]));
}

// The first byte from i on whose bit is set.
inline size_t NextBit(const uint64_t* bits, size_t i) {
    const uint64_t word = bits[i / 64] >> (i % 64);
    if (__builtin_expect(word != 0, 1)) return i + static_cast<unsigned>(__builtin_ctzll(word));
    return NextBitFurther(bits, i);
}

// Why the pass's inner loop stopped: at the write's end; at the ESC of a
// sequence it leaves to the state machine (one that is not a control
// sequence, begins with ";", is longer than a memo key, or does not end in
// this write); or at something that takes the text window's own code (a
// glyph run that reaches the row's end, a control byte other than CR or a
// line feed within the window, a clear) or a sequence the memo does not
// know yet.
enum class Halt : uint8_t { kEnd, kMachine, kLongRun, kControl, kClear, kUnknown };

// Where the inner loop is: the byte it has come to (with kLongRun the run's
// first, with kUnknown the sequence's ESC), the end of the run or the final
// byte it stopped for, and the cursor.
struct PassState {
    uint16_t pos;
    uint16_t until;
    uint32_t cursor;
};

// The window as the inner loop uses it: its size, such that a column or
// row past the window has its half's sign set when added to outside; and
// where its cells lie in video memory, such that a cursor word's cell is
// at origin + row * kImageRowBytes + column * kCellBytes.
struct PassWindow {
    uint32_t outside;
    uint8_t width;
    uint8_t height;
    uint16_t segment;
    uint32_t origin;
};

PassWindow WindowOfPass() {
    const TextRect rect = TextWindowRect();
    PassWindow window;
    window.width = static_cast<uint8_t>(rect.right - rect.left + 1);
    window.height = static_cast<uint8_t>(rect.bottom - rect.top + 1);
    window.outside = (0x8000u - window.width) | (0x8000u - window.height) << 16;
    window.segment = TextSegment();
    window.origin =
        static_cast<uint32_t>((rect.top - 2) * kImageRowBytes + (rect.left - 2) * kCellBytes);
    return window;
}

// The inner loop: glyph runs within a row, CR, line feeds within the window
// and sequences the memo knows, without a call, so that what it keeps stays
// in registers.
[[gnu::noinline]] Halt PassRuns(const WriteBits& w, size_t len, PassWindow window, PassState& s) {
    size_t pos = s.pos;
    uint32_t cursor = s.cursor;
    uint8_t attr = LocalAttr;
    const size_t width = window.width;
    MemoSlot* const slots = memo;
    Halt halt;
    for (;;) {
        const size_t next = NextBit(w.special, pos);
        if (next != pos) {
            const size_t run = next - pos;
            const size_t column = cursor & 0xFF;
            if (run > kGlyphRunMax || run + column > width) {
                s.until = static_cast<uint16_t>(next);
                halt = Halt::kLongRun;
                break;
            }
            const uint32_t cell =
                window.origin + (cursor >> 16) * kImageRowBytes + column * kCellBytes;
            VideoPutGlyphs(window.segment, static_cast<uint16_t>(cell), attr,
                           reinterpret_cast<const char*>(w.bytes + pos), static_cast<uint8_t>(run));
            cursor += static_cast<uint32_t>(run);
            pos = next;
        }
        if (pos >= len) {
            halt = Halt::kEnd;
            break;
        }
        const uint8_t* sequence = w.bytes + pos;
        if (sequence[0] != kEscape) {
            if (sequence[0] == kCarriageReturn) {
                cursor = (cursor & ~0xFFFFu) | 1;
            } else if (sequence[0] == kLineFeed && (cursor >> 16) < window.height) {
                cursor += 1u << 16;
            } else {
                halt = Halt::kControl;
                break;
            }
            ++pos;
            continue;
        }
        // The bytes past the write's end are zero, which is neither "[" nor
        // a parameter byte, so that a sequence the write cuts short fails
        // the first test or ends at len.
        if (sequence[1] != '[' || sequence[2] == ';') {
            halt = Halt::kMachine;
            break;
        }
        const size_t final = NextBit(w.stop, pos + 2);
        if (final - pos > kMemoKeyBytes || final >= len) {
            halt = Halt::kMachine;
            break;
        }
        const ByteBlock key = KeyOf(sequence + 1, final - pos);
        const uint64_t mixed = Mixed(key);
        const MemoSlot* slot = &slots[FirstSlot(mixed)];
        if (!Holds(*slot, key)) {
            slot = &slots[SecondSlot(mixed)];
            if (!Holds(*slot, key)) {
                s.until = static_cast<uint16_t>(final);
                halt = Halt::kUnknown;
                break;
            }
        }
        const WordEffect& e = slot->effect;
        attr = static_cast<uint8_t>((attr & e.attrKeep) | e.attrSet);
        // A target outside the window leaves the cursor where it was, as
        // MoveTo does.
        const uint32_t moved = ((cursor & e.keep) + e.add) & kLowBytes;
        const bool outside =
            ((((moved + kLowBytes) & kLowBytes) + window.outside) & kHalfSigns) != 0;
        cursor = outside ? cursor : moved;
        pos = final + 1;
        if (e.clears) {
            halt = Halt::kClear;
            break;
        }
    }
    s.pos = static_cast<uint16_t>(pos);
    s.cursor = cursor;
    LocalAttr = attr;
    return halt;
}

// Reads the write from at on, outside any sequence, up to its end or to the
// ESC of a sequence it leaves to the state machine; returns where it
// stopped. What the inner loop stops for, other than those, is done here,
// and the loop goes on after it.
[[gnu::noinline]] const uint8_t* FastPass(const uint8_t* at, const uint8_t* end) {
    if (memo == nullptr) memo = static_cast<MemoSlot*>(SequenceMemoArea());
    WriteBits w;
    const uint8_t len = static_cast<uint8_t>(end - at);
    ReadWrite(w, at, len);
    const PassWindow window = WindowOfPass();
    PassState s = {0, 0, CursorNow()};
    for (;;) {
        const Halt halt = PassRuns(w, len, window, s);
        if (halt == Halt::kEnd || halt == Halt::kMachine) break;
        const uint8_t* bytes = w.bytes + s.pos;
        if (halt == Halt::kUnknown) {
            // A sequence seen for the first time: the memo learns it, and the
            // loop then finds it there. Those that use state are done here.
            const uint8_t first = bytes[2];
            if (!IsDigit(first) && TakesState(first)) {
                MoveCursor(s.cursor);
                NoParams(first);
                s.cursor = CursorNow();
                s.pos += 3;
                continue;
            }
            const Effect effect =
                IsDigit(first) ? ReadSequence(bytes + 2, w.bytes + s.until) : NoParamsEffect(first);
            Learn(KeyOf(bytes + 1, s.until - s.pos), effect);
            continue;
        }
        MoveCursor(s.cursor);
        switch (halt) {
            case Halt::kLongRun:
                // A run that reaches the row's end wraps and scrolls as the window does it.
                TextWriteShown(StrRef(reinterpret_cast<const char*>(bytes),
                                      static_cast<uint8_t>(s.until - s.pos)),
                               kIdleNonGlyphs);
                s.pos = s.until;
                break;
            case Halt::kControl:
                if (ShowsAsGlyph(*bytes, kIdleNonGlyphs)) {
                    TextPutByte(*bytes);
                } else {
                    IdleControl(*bytes);
                }
                ++s.pos;
                break;
            default:  // a clear, whose sequence the loop passed already
                TextClear();
        }
        s.cursor = CursorNow();
    }
    MoveCursor(s.cursor);
    return at + s.pos;
}

#endif

// Reads the write from at on, outside any sequence, up to its end or to the
// ESC of a sequence the state machine is to read; returns where it stopped.
const uint8_t* ReadOutside(const uint8_t* at, const uint8_t* end) {
#if defined(__SSE2__)
    if (kSequenceMemoSlots != 0) return FastPass(at, end);
#endif
    // A sequence that follows another at once needs no glyph scan.
    return *at == kEscape ? at : Idle(at, end);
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
    while (at < end) {
        if (state == AnsiState::kIdle) {
            at = ReadOutside(at, end);
            if (at == end) break;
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
        while (at < taken && TakeParamByte(p, *at)) ++at;
        if (at == taken) {
            while (at < end && (IsDigit(*at) || *at == ';')) ++at;
        }
        if (at == end) break;
        AnsiPending.Clear();
        EndParam(p);
        const Effect effect = EffectOfParams(p, *at);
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
