#include "platform/textwin.h"

#include "platform/ascii.h"
#include "platform/services.h"

uint8_t LocalAttr = kNormalAttr;

namespace {

using namespace Ascii;

constexpr uint16_t kRowBytes = kScreenColumns * 2;

// The window and the cursor in 0-based screen coordinates.
struct Window {
    uint8_t left, top, right, bottom;
    uint8_t column, row;
};

uint16_t segment = kColourSegment;
Window win = {0, 0, kScreenColumns - 1, kScreenRows - 1, 0, 0};

uint16_t Offset(uint8_t column, uint8_t row) {
    return row * kRowBytes + column * 2;
}
uint16_t Blank() {
    return static_cast<uint16_t>(LocalAttr) << 8 | ' ';
}
uint8_t Width() {
    return win.right - win.left + 1;
}
void SyncCursor() {
    SetCursorPos(win.column, win.row);
}

void BlankRow(uint8_t row) {
    VideoFill(segment, Offset(win.left, row), Blank(), Width());
}

// Moves the cursor to the next row, scrolling the window up one row when it
// stands on the bottom row. The rows of a window as wide as the screen lie
// one after the other and move in one piece.
void NextRow() {
    if (win.row < win.bottom) {
        ++win.row;
        return;
    }
    if (Width() == kScreenColumns) {
        VideoMove(segment, Offset(win.left, win.top), Offset(win.left, win.top + 1),
                  kScreenColumns * (win.bottom - win.top));
    } else {
        for (uint8_t row = win.top; row < win.bottom; ++row) {
            VideoMove(segment, Offset(win.left, row), Offset(win.left, row + 1), Width());
        }
    }
    BlankRow(win.bottom);
}

void PutByte(uint8_t ch) {
    switch (ch) {
        case kCarriageReturn:
            win.column = win.left;
            break;
        case kLineFeed:
            NextRow();
            break;
        case kBell:
            Beep();
            break;
        case kBackspace:
            if (win.column > win.left) --win.column;
            break;
        default:
            VideoPoke(segment, Offset(win.column, win.row),
                      static_cast<uint16_t>(LocalAttr) << 8 | ch);
            if (win.column < win.right) {
                ++win.column;
            } else {
                win.column = win.left;
                NextRow();
            }
    }
}

}  // namespace

// The cursor and the attribute under it at start are what the program found,
// as on a PC where the door starts below the BBS's last lines.
void TextInit() {
    segment = VideoModeAtStart() == kMonoMode ? kMonoSegment : kColourSegment;
    win = {0, 0, kScreenColumns - 1, kScreenRows - 1, 0, 0};
    uint8_t column, row;
    GetCursorPos(column, row);
    if (column < kScreenColumns && row < kScreenRows) {
        win.column = column;
        win.row = row;
    }
    LocalAttr = VideoPeek(segment, Offset(win.column, win.row)) >> 8;
}

uint16_t TextSegment() {
    return segment;
}

void TextWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
    if (left < 1 || top < 1 || left > right || top > bottom || right > kScreenColumns ||
        bottom > kScreenRows) {
        return;
    }
    win = {static_cast<uint8_t>(left - 1),  static_cast<uint8_t>(top - 1),
           static_cast<uint8_t>(right - 1), static_cast<uint8_t>(bottom - 1),
           static_cast<uint8_t>(left - 1),  static_cast<uint8_t>(top - 1)};
    SyncCursor();
}

void TextClear() {
    for (uint8_t row = win.top; row <= win.bottom; ++row) BlankRow(row);
    win.column = win.left;
    win.row = win.top;
    SyncCursor();
}

void TextClearEol() {
    VideoFill(segment, Offset(win.column, win.row), Blank(), win.right - win.column + 1);
}

void TextGotoXY(uint8_t column, uint8_t row) {
    if (column < 1 || row < 1 || column > Width() || row > win.bottom - win.top + 1) return;
    win.column = win.left + column - 1;
    win.row = win.top + row - 1;
    SyncCursor();
}

uint8_t TextWhereX() {
    return win.column - win.left + 1;
}
uint8_t TextWhereY() {
    return win.row - win.top + 1;
}

TextRect TextWindowRect() {
    return {static_cast<uint8_t>(win.left + 1), static_cast<uint8_t>(win.top + 1),
            static_cast<uint8_t>(win.right + 1), static_cast<uint8_t>(win.bottom + 1)};
}

void TextPutByte(uint8_t ch) {
    PutByte(ch);
    SyncCursor();
}

void TextWrite(StrRef text) {
    for (uint8_t i = 0; i < text.len; ++i) PutByte(text.Byte(i));
    SyncCursor();
}

// Each piece fills the cursor's row up to the window's right edge at most;
// filling it to the edge wraps, with scrolling, as PutByte does.
uint8_t TextWriteShown(StrRef text, uint32_t controls) {
    uint8_t at = 0;
    while (at < text.len) {
        const uint8_t room = win.right - win.column + 1;
        const uint8_t want = text.len - at < room ? text.len - at : room;
        const uint8_t written = static_cast<uint8_t>(VideoWriteShown(
            segment, Offset(win.column, win.row), LocalAttr, text.text + at, want, controls));
        at += written;
        if (written == room) {
            win.column = win.left;
            NextRow();
            continue;
        }
        win.column += written;
        if (written < want) break;
    }
    if (at != 0) SyncCursor();
    return at;
}

void TextWriteLn(StrRef text) {
    TextWrite(text);
    TextWrite("\r\n");
}

void TextWriteNumber(int32_t value, uint8_t width) {
    Str<11> digits = DecimalText(value);
    for (uint8_t n = digits.len; n < width; ++n) PutByte(' ');
    TextWrite(digits);
}

void TextReadLine(String& line) {
    line.Clear();
    for (;;) {
        uint8_t key = ReadKey();
        if (key == 0) {
            ReadKey();  // the scan code of an extended key
        } else if (key == kCarriageReturn) {
            TextWrite("\r\n");
            return;
        } else if (key == kBackspace) {
            if (!line.Empty()) {
                line.Truncate(line.len - 1);
                TextWrite("\b \b");
            }
        } else if (key >= ' ' && key != kEscape && line.len < String::Capacity()) {
            line.Append(static_cast<char>(key));
            TextPutByte(key);
        }
    }
}
