// The emulated text-mode video memory and the hardware cursor.
#include "platform/host/video.h"

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>

#include "platform/services.h"

namespace {

// Each segment's memory has a glyph run's cells more behind it, which no
// one reads: a run stored at once near the screen's end writes its unused
// cells there, as they were.
constexpr int kRunSlack = 2 * kGlyphRunMax;
uint8_t colourMemory[Host::kVideoBytes + kRunSlack];
uint8_t monoMemory[Host::kVideoBytes + kRunSlack];
uint8_t videoMode = 3;
uint8_t cursorColumn = 0;
uint8_t cursorRow = 0;
uint16_t cursorShape = 0x0607;

constexpr uint16_t kBlankCell = 0x0720;

// The writable memory of a segment, or null when no memory answers there.
uint8_t* Memory(uint16_t segment) {
    if (segment == kColourSegment) return colourMemory;
    if (segment == kMonoSegment) return monoMemory;
    return nullptr;
}

// Bytes from offset that lie inside the 4000 emulated bytes, at most wanted.
size_t Span(uint32_t offset, uint32_t wanted) {
    if (offset >= Host::kVideoBytes) return 0;
    return std::min<uint32_t>(wanted, Host::kVideoBytes - offset);
}

// A cell as a word in memory: character first, then attribute.
inline void StoreCell(uint8_t* at, uint16_t cell) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(cell), static_cast<uint8_t>(cell >> 8)};
    memcpy(at, bytes, 2);
}

// Four cells as one word, the first in the low bits, as on the PC.
inline void StoreWord(uint8_t* at, uint64_t word) {
    if constexpr (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) word = __builtin_bswap64(word);
    memcpy(at, &word, sizeof word);
}

// The cells that fit in the emulated bytes are counted once; then four
// cells at a time are one store, the last few one each.
void FillMemory(uint8_t* memory, uint32_t offset, uint16_t cell, uint32_t cells) {
    const uint32_t inside = static_cast<uint32_t>(Span(offset, cells * 2u) / 2);
    uint8_t* at = memory + offset;
    uint8_t* const end = at + 2 * inside;
    const uint64_t four = 0x0001000100010001u * cell;
    for (; end - at >= 8; at += 8) StoreWord(at, four);
    for (; at < end; at += 2) StoreCell(at, cell);
}

}  // namespace

namespace Host {

const uint8_t* VideoBytes(uint16_t segment) {
    return Memory(segment);
}

uint16_t ActiveVideoSegment() {
    return MonoMode() ? kMonoSegment : kColourSegment;
}

bool MonoMode() {
    return videoMode == kMonoMode;
}

void SetVideoMode(uint8_t mode) {
    videoMode = mode;
}

// The screen of a freshly started PC: blanks in light grey on black.
void ResetVideo() {
    FillMemory(colourMemory, 0, kBlankCell, kVideoBytes / 2);
    FillMemory(monoMemory, 0, kBlankCell, kVideoBytes / 2);
    videoMode = 3;
    cursorColumn = 0;
    cursorRow = 0;
    cursorShape = 0x0607;
}

}  // namespace Host

uint8_t VideoModeAtStart() {
    return videoMode;
}

void SetCursorPos(uint8_t column, uint8_t row) {
    cursorColumn = column;
    cursorRow = row;
}

void GetCursorPos(uint8_t& column, uint8_t& row) {
    column = cursorColumn;
    row = cursorRow;
}

uint16_t GetCursorShape() {
    return cursorShape;
}

void SetCursorShape(uint16_t shape) {
    cursorShape = shape;
}

// A cell that reaches past the emulated bytes reads as 0, as open bus would.
uint16_t VideoPeek(uint16_t segment, uint16_t offset) {
    const uint8_t* memory = Memory(segment);
    if (memory == nullptr || Span(offset, 2) < 2) return 0;
    return static_cast<uint16_t>(memory[offset] | memory[offset + 1] << 8);
}

void VideoPoke(uint16_t segment, uint16_t offset, uint16_t cell) {
    VideoFill(segment, offset, cell, 1);
}

void VideoFill(uint16_t segment, uint16_t offset, uint16_t cell, uint16_t cells) {
    uint8_t* memory = Memory(segment);
    if (memory != nullptr) FillMemory(memory, offset, cell, cells);
}

void VideoMove(uint16_t segment, uint16_t to, uint16_t from, uint16_t cells) {
    uint8_t* memory = Memory(segment);
    if (memory == nullptr) return;
    size_t bytes = std::min(Span(to, cells * 2u), Span(from, cells * 2u));
    memmove(memory + to, memory + from, bytes);
}

void VideoRead(uint16_t segment, uint16_t offset, void* buffer, uint16_t bytes) {
    const uint8_t* memory = Memory(segment);
    size_t inside = memory == nullptr ? 0 : Span(offset, bytes);
    if (inside > 0) memcpy(buffer, memory + offset, inside);
    memset(static_cast<uint8_t*>(buffer) + inside, 0, bytes - inside);
}

void VideoWrite(uint16_t segment, uint16_t offset, const void* buffer, uint16_t bytes) {
    uint8_t* memory = Memory(segment);
    if (memory != nullptr) memcpy(memory + offset, buffer, Span(offset, bytes));
}

// The cells that lie in the emulated memory are written; the rest is lost,
// as a write past the end of the buffer would be. Each glyph is a word
// store as its byte is read.
uint16_t VideoWriteShown(uint16_t segment, uint16_t offset, uint8_t attr, const char* text,
                         uint16_t count, uint32_t controls) {
    uint8_t* memory = Memory(segment);
    const size_t inside = memory == nullptr ? 0 : Span(offset, count * 2u) / 2;
    const uint8_t* const first = reinterpret_cast<const uint8_t*>(text);
    const uint8_t* const stored = first + inside;
    const uint8_t* at = first;
    uint8_t* cell = memory + offset;
    const uint16_t high = static_cast<uint16_t>(attr << 8);
    for (; at < stored; ++at, cell += 2) {
        const uint8_t ch = *at;
        if (!ShowsAsGlyph(ch, controls)) return static_cast<uint16_t>(at - first);
        StoreCell(cell, high | ch);
    }
    while (at < first + count && ShowsAsGlyph(*at, controls)) ++at;
    return static_cast<uint16_t>(at - first);
}

#if defined(__SSE2__)
// For each length of a glyph run, which of the 16 cells that are stored
// at once keep their old contents.
struct RunMasks {
    uint16_t kept[kGlyphRunMax + 1][kGlyphRunMax];
    constexpr RunMasks() : kept() {
        for (int n = 0; n <= kGlyphRunMax; ++n) {
            for (int i = n; i < kGlyphRunMax; ++i) kept[n][i] = 0xFFFF;
        }
    }
};
alignas(16) constexpr RunMasks kRunMasks;
#endif

// Where the processor has SSE2, the run's 16 cells are built from the 16
// bytes and the attribute at once, and stored over the old cells, of which
// those past count are kept: no branch for each length a run can have.
// Elsewhere they go in as VideoWriteShown writes them.
void VideoPutGlyphs(uint16_t segment, uint16_t offset, uint8_t attr, const char* glyphs,
                    uint8_t count) {
#if defined(__SSE2__)
    // The two segments differ in one bit, so that a run finds its memory
    // without a branch.
    static_assert((kMonoSegment | 0x0800) == kColourSegment, "the segments differ in 0x0800");
    if ((segment | 0x0800) != kColourSegment || offset >= Host::kVideoBytes) return;
    uint8_t* cells = ((segment & 0x0800) != 0 ? colourMemory : monoMemory) + offset;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(glyphs));
    // From a general register straight to all lanes: a byte stored and read
    // back wider on the way costs a stall at every run.
    const __m128i attrs =
        _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(attr * 0x01010101u)), 0);
    const __m128i* kept = reinterpret_cast<const __m128i*>(kRunMasks.kept[count]);
    __m128i* at = reinterpret_cast<__m128i*>(cells);
    const __m128i keepLow = _mm_loadu_si128(kept);
    const __m128i low = _mm_unpacklo_epi8(bytes, attrs);
    _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(keepLow, _mm_loadu_si128(at)),
                                      _mm_andnot_si128(keepLow, low)));
    // Most runs between colour changes and moves are short: eight cells
    // take one store.
    if (count <= kGlyphRunMax / 2) return;
    const __m128i keepHigh = _mm_loadu_si128(kept + 1);
    const __m128i high = _mm_unpackhi_epi8(bytes, attrs);
    _mm_storeu_si128(at + 1, _mm_or_si128(_mm_and_si128(keepHigh, _mm_loadu_si128(at + 1)),
                                          _mm_andnot_si128(keepHigh, high)));
#else
    VideoWriteShown(segment, offset, attr, glyphs, count, 0);
#endif
}

uint8_t* SavedScreenArea(uint8_t which) {
    static uint8_t screens[2][kSavedScreenBytes];
    return screens[which & 1];
}

// Room for the memo of every sequence that art of a few thousand different
// colour changes and cursor positions repeats.
void* SequenceMemoArea() {
    alignas(64) static uint8_t memo[kSequenceMemoSlots][kSequenceMemoSlotBytes];
    return memo;
}
