#include "platform/textfile.h"

#include "platform/ascii.h"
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

// The next byte without taking it, or kEnd at a Ctrl-Z, the physical end or
// after a fault. Refills the buffer as needed.
int PeekRefill(TextFile& file) {
    if (!file.open || file.ended || file.fault != 0) return kEnd;
    if (file.pos == file.fill) {
        uint16_t got = 0;
        uint16_t error = FileRead(file.handle, file.buffer, sizeof file.buffer, got);
        if (error != DosError::kNone) {
            file.fault = error;
            return Stop(file);
        }
        file.pos = 0;
        file.fill = got;
        if (got == 0) {
            file.ended = true;
            return kEnd;
        }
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

// The position of the first line end or Ctrl-Z in the buffer from pos on,
// or its fill when there is none. The scan takes a machine word of bytes at
// a time and goes straight to the first control byte (at most Ctrl-Z) in
// it; only the buffer's last few bytes are looked at one by one.
uint16_t LineEndFrom(const TextFile& file, uint16_t pos) {
    const uint8_t* const bytes = reinterpret_cast<const uint8_t*>(file.buffer);
    const uint8_t* const end = bytes + file.fill;
    const uint8_t* at = bytes + pos;
    for (;;) {
        ByteWord marks = 0;
        while (end - at >= static_cast<int>(sizeof(ByteWord))) {
            ByteWord word;
            __builtin_memcpy(&word, at, sizeof word);
            marks = BytesBelow(word, kCtrlZ + 1);
            if (marks != 0) break;
            at += sizeof word;
        }
        if (marks != 0) {
            at += FirstMarkedByte(marks);
        } else {
            while (at<end&& * at> kCtrlZ) ++at;
        }
        if (at == end || MayEndLine(*at)) return static_cast<uint16_t>(at - bytes);
        ++at;
    }
}

}  // namespace

uint16_t TextOpen(TextFile& file, StrRef name) {
    file.open = false;
    file.ended = false;
    file.fault = 0;
    file.lineEnded = false;
    file.pos = 0;
    file.fill = 0;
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

// Each time the buffer is filled, its part of the line is found in one
// tight loop and copied while it fits; the line end or Ctrl-Z that stopped
// the scan is left to the line end's rules.
uint8_t TextReadLineInto(TextFile& file, char* text, uint8_t max) {
    uint8_t len = 0;
    while (Peek(file) != kEnd) {
        const uint16_t start = file.pos;
        const uint16_t fill = file.fill;
        const uint16_t pos = LineEndFrom(file, start);
        uint16_t n = pos - start;
        if (n > max - len) n = max - len;
        __builtin_memcpy(text + len, file.buffer + start, n);
        len = static_cast<uint8_t>(len + n);
        file.pos = pos;
        if (pos < fill) break;
    }
    PassLineEnd(file);
    return len;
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
