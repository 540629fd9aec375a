#include "platform/textfile.h"

#include "platform/ascii.h"
#include "platform/services.h"

namespace {

using namespace Ascii;

constexpr uint8_t kNumberRunMax = 32;
constexpr int kEnd = -1;

// The next byte without taking it, or kEnd at a Ctrl-Z, the physical end or
// after a fault. Refills the buffer as needed.
int Peek(TextFile& file) {
    if (!file.open || file.ended || file.fault != 0) return kEnd;
    if (file.pos == file.fill) {
        uint16_t got = 0;
        uint16_t error = FileRead(file.handle, file.buffer, sizeof file.buffer, got);
        if (error != DosError::kNone) {
            file.fault = error;
            return kEnd;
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
        return kEnd;
    }
    return c;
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
    uint16_t error = FileClose(file.handle);
    return file.fault != 0 ? file.fault : error;
}

uint8_t TextReadLineInto(TextFile& file, char* text, uint8_t max) {
    uint8_t len = 0;
    for (int c = Peek(file); c != kEnd && !EndsLine(c); c = Peek(file)) {
        if (len < max) text[len++] = static_cast<char>(c);
        Take(file);
    }
    PassLineEnd(file);
    return len;
}

void TextSkipLine(TextFile& file) {
    for (int c = Peek(file); c != kEnd && !EndsLine(c); c = Peek(file)) Take(file);
    PassLineEnd(file);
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
        file.fault = kTextBadNumber;
        return 0;
    }
    TextSkipLine(file);
    return value;
}

bool TextEof(TextFile& file) {
    return Peek(file) == kEnd;
}
