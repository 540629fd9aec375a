#include "platform/textfile.h"

#include "platform/ascii.h"
#include "platform/byte_block.h"
#include "platform/services.h"

namespace {

using namespace Ascii;

constexpr uint8_t kNumberRunMax = 32;
constexpr int kEnd = -1;

// The file gives nothing more: its buffer is left empty, so that Peek's
// quick way never finds a byte in it again.
int Stop(TextFile& file) {
    file.fill = file.pos;
    return kEnd;
}

// Reads on behind the bytes from keep to the fill, which are moved to the
// buffer's start first (pos is left for the caller to set). False at the
// physical end or at a fault, which is noted; the bytes kept stay either way.
bool ReadMore(TextFile& file, uint16_t keep) {
    const uint16_t kept = file.fill - keep;
    if (keep != 0 && kept != 0) __builtin_memmove(file.buffer, file.buffer + keep, kept);
    file.fill = kept;
    uint16_t got = 0;
    const uint16_t error =
        FileRead(file.handle, file.buffer + kept, sizeof file.buffer - kept, got);
    if (error != DosError::kNone) {
        file.fault = error;
        return false;
    }
    file.fill = kept + got;
    if (got == 0) file.ended = true;
    return got != 0;
}

// The next byte without taking it, or kEnd at a Ctrl-Z, the physical end or
// after a fault. Refills the buffer as needed.
int PeekRefill(TextFile& file) {
    if (!file.open || file.ended || file.fault != 0) return kEnd;
    if (file.pos == file.fill) {
        const bool more = ReadMore(file, file.pos);
        file.pos = 0;
        if (!more) return Stop(file);
    }
    uint8_t c = static_cast<uint8_t>(file.buffer[file.pos]);
    if (c == kCtrlZ) {
        file.ended = true;
        return Stop(file);
    }
    return c;
}

// Peek's quick way: a byte in the buffer is the next one, unless it is the
// Ctrl-Z that ends the file; everything else goes the full way. A file that
// is closed, ended or at fault keeps its buffer empty (Stop).
inline int Peek(TextFile& file) {
    if (file.pos < file.fill) {
        const uint8_t c = static_cast<uint8_t>(file.buffer[file.pos]);
        if (c != kCtrlZ) return c;
    }
    return PeekRefill(file);
}

void Take(TextFile& file) {
    ++file.pos;
}

// A carriage return or a line feed ends a line.
bool EndsLine(int c) {
    return c == kCarriageReturn || c == kLineFeed;
}

// Passes a line end: a carriage return with one line feed right after it, or
// a line feed alone (as files written on Unix end their lines). Notes whether
// there was one, so that a line cut off by the end of the file shows.
void PassLineEnd(TextFile& file) {
    int c = Peek(file);
    file.lineEnded = EndsLine(c);
    if (!file.lineEnded) return;
    Take(file);
    if (c == kCarriageReturn && Peek(file) == kLineFeed) Take(file);
}

// A byte that may end a line or the file: a line end or a Ctrl-Z. Each is
// at most Ctrl-Z, below every glyph, which the scan for them tests first.
inline bool MayEndLine(uint8_t c) {
    return c == kCarriageReturn || c == kLineFeed || c == kCtrlZ;
}

constexpr uint16_t kNotMarked = 0xFFFF;

// Notes a mark found at offset from the line's start, unless an earlier one
// is noted; offsets only grow as the scan goes on, so the lower one wins.
inline void NoteMark(uint16_t& markAt, uint16_t offset) {
    if (offset < markAt) markAt = offset;
}

// The first control byte (at most Ctrl-Z) from at on, or end when there is
// none; the first mark before it, as an offset from line, is noted in
// markAt. The scan takes a block or a machine word of bytes at a time and
// finds the mark in the same pass; only the last few bytes are looked at
// one by one.
inline const uint8_t* ControlFrom(const uint8_t* at, const uint8_t* end, uint8_t mark,
                                  const uint8_t* line, uint16_t& markAt) {
#if defined(__SSE2__)
    while (end - at >= kBlockBytes) {
        const ByteBlock block = LoadBlock(at);
        const unsigned controls = BlockBits(block <= kCtrlZ);
        unsigned marks = BlockBits(block == mark);
        // Only the marks before the first control byte are the line's.
        if (controls != 0) marks &= (controls & (0u - controls)) - 1;
        if (marks != 0) NoteMark(markAt, static_cast<uint16_t>(at - line + __builtin_ctz(marks)));
        if (controls != 0) return at + __builtin_ctz(controls);
        at += kBlockBytes;
    }
#endif
    const ByteWord markBytes = kEachByte * mark;
    while (end - at >= static_cast<int>(sizeof(ByteWord))) {
        ByteWord word;
        __builtin_memcpy(&word, at, sizeof word);
        const ByteWord controls = BytesBelow(word, kCtrlZ + 1);
        const ByteWord marks = BytesBelow(word ^ markBytes, 1);
        const uint8_t control = controls != 0 ? FirstMarkedByte(controls) : sizeof word;
        if (marks != 0 && FirstMarkedByte(marks) < control) {
            NoteMark(markAt, static_cast<uint16_t>(at - line + FirstMarkedByte(marks)));
        }
        if (controls != 0) return at + control;
        at += sizeof word;
    }
    for (; at < end; ++at) {
        const uint8_t c = *at;
        if (c <= kCtrlZ) break;
        if (c == mark) NoteMark(markAt, static_cast<uint16_t>(at - line));
    }
    return at;
}

// The position of the first line end or Ctrl-Z in the buffer from pos on,
// or its fill when there is none; the first mark on the way, as an offset
// from the line's start, is noted in markAt. Other control bytes are text
// of the line.
uint16_t LineEndFrom(const TextFile& file, uint16_t pos, uint16_t start, uint8_t mark,
                     uint16_t& markAt) {
    const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(file.buffer);
    const uint8_t* const end = bytes + file.fill;
    const uint8_t* at = bytes + pos;
    for (;;) {
        at = ControlFrom(at, end, mark, bytes + start, markAt);
        if (at == end || MayEndLine(*at)) return static_cast<uint16_t>(at - bytes);
        if (*at == mark) NoteMark(markAt, static_cast<uint16_t>(at - bytes - start));
        ++at;
    }
}

// A mark that only a line end gives: the scan of a line marks nothing.
constexpr char kNoMark = static_cast<char>(kCarriageReturn);

static_assert(kTextBufferBytes > 255, "a line of the longest string must fit in the buffer");

}  // namespace

uint16_t TextOpen(TextFile& file, StrRef name) {
    file.open = false;
    file.ended = false;
    file.fault = 0;
    file.lineEnded = false;
    file.pos = 0;
    file.fill = 0;
    file.scanned = 0;
    uint16_t error = FileOpen(name, FileMode::kRead, file.handle);
    if (error == DosError::kNone) file.open = true;
    return error;
}

uint16_t TextClose(TextFile& file) {
    if (!file.open) return DosError::kInvalidHandle;
    file.open = false;
    Stop(file);
    uint16_t error = FileClose(file.handle);
    return file.fault != 0 ? file.fault : error;
}

// The line is scanned where it lies for its line end and its first mark.
// When the buffer ends inside its first max bytes, they are moved to the
// buffer's start and the rest of the buffer is filled behind them, so that
// they lie together; a longer line's rest is left to TextPassLine. A line
// that ends in the buffer, with the line after it begun there (so that it
// is not the last), is passed at once when it is not one to look at.
TextLine TextPeekLineMarkedIn(TextFile& file, uint8_t max, char mark, uint8_t lowest,
                              uint8_t highest, uint16_t& passed) {
    passed = 0;
    if (Peek(file) == kEnd) {
        file.scanned = file.pos;
        return {StrRef(), 0};
    }
    const char* const bytes = file.buffer;
    for (;;) {
        uint16_t pos = file.pos;
        uint16_t markAt = kNotMarked;
        uint16_t end = LineEndFrom(file, pos, pos, static_cast<uint8_t>(mark), markAt);
        if (end == file.fill && end - pos < max && !file.ended && file.fault == 0) {
            const bool read = ReadMore(file, pos);
            file.pos = 0;
            if (read) continue;
            end -= pos;
            pos = 0;
        }
        const uint8_t len = end - pos < max ? static_cast<uint8_t>(end - pos) : max;
        const uint8_t at = markAt < len ? static_cast<uint8_t>(markAt) : len;
        uint16_t next = end + 1;
        if (end < file.fill && bytes[end] == kCarriageReturn && next < file.fill &&
            bytes[next] == kLineFeed) {
            ++next;
        }
        const bool last =
            end == file.fill || bytes[end] == kCtrlZ || next >= file.fill || bytes[next] == kCtrlZ;
        if (last || (at >= lowest && at <= highest)) {
            file.pos = pos;
            file.scanned = end;
            if (passed != 0) file.lineEnded = true;
            return {StrRef(bytes + pos, len), at};
        }
        file.pos = next;
        ++passed;
    }
}

// Every line is one to look at.
TextLine TextPeekLine(TextFile& file, uint8_t max, char mark) {
    uint16_t passed;
    return TextPeekLineMarkedIn(file, max, mark, 0, 255, passed);
}

void TextPassLine(TextFile& file) {
    file.pos = file.scanned;
    uint16_t unused = kNotMarked;
    while (file.pos == file.fill && Peek(file) != kEnd) {
        file.pos = LineEndFrom(file, file.pos, file.pos, kNoMark, unused);
    }
    PassLineEnd(file);
}

uint8_t TextReadLineInto(TextFile& file, char* text, uint8_t max) {
    const TextLine line = TextPeekLine(file, max, kNoMark);
    if (line.text.len != 0) __builtin_memcpy(text, line.text.text, line.text.len);
    TextPassLine(file);
    return line.text.len;
}

void TextSkipLine(TextFile& file) {
    TextReadLineInto(file, nullptr, 0);
}

int32_t TextReadNumber(TextFile& file) {
    int c = Peek(file);
    while (c != kEnd && c <= ' ') {
        Take(file);
        c = Peek(file);
    }
    if (c == kEnd) return 0;
    Str<kNumberRunMax> run;
    while (c != kEnd && c > ' ' && run.len < kNumberRunMax) {
        run.Append(static_cast<char>(c));
        Take(file);
        c = Peek(file);
    }
    int32_t value = 0;
    if (!ConvertNumber(run, value)) {
        TextFault(file, kTextBadNumber);
        return 0;
    }
    TextSkipLine(file);
    return value;
}

bool TextEof(TextFile& file) {
    return Peek(file) == kEnd;
}

void TextFault(TextFile& file, uint16_t error) {
    if (file.fault == 0) file.fault = error;
    Stop(file);
}
