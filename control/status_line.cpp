#include "control/status_line.h"

#include "control/output.h"
#include "control/time_account.h"
#include "door/layout.h"
#include "door/state.h"
#include "platform/services.h"
#include "platform/str.h"
#include "platform/textwin.h"

namespace {

constexpr uint16_t kShapeUnread = 0xFFFF;
constexpr uint8_t kStatusAttr = 0x70;
constexpr uint8_t kFirstRow = kStatusTop;
constexpr uint8_t kSecondRow = kStatusBottom;
constexpr uint8_t kFigureWidth = 3;
constexpr int16_t kNameCentre = 40;
constexpr int16_t kSpeedCentre = 55;
constexpr uint16_t kRowBytes = kScreenColumns * 2;

using Field = Str<32>;

}  // namespace

uint16_t SavedCursorShape = kShapeUnread;

namespace {

// Names up to this long are kept with the caller page drawn last.
constexpr uint8_t kKeptNameChars = 40;
using KeptName = Str<kKeptNameChars>;
constexpr uint16_t kRowsOffset = (kFirstRow - 1) * kRowBytes;
// The kept rows are compared with the screen this many bytes at a time.
constexpr uint16_t kCompareBytes = 80;

// The two status rows as a page is drawn into them: read from video memory
// first, then written back only when a cell changed. They are kept
// afterwards with what the caller page was drawn from (valid): the page is
// drawn again at every key wait, and while its rows still hold it and
// nothing it shows has changed, drawing it again would change no cell, so
// it is left as it stands (a caller's paste into the chat takes a key wait
// for every key).
struct StatusRows {
    uint8_t cells[2 * kRowBytes];
    bool changed;
    bool valid;
    int16_t used;
    int16_t remaining;
    int16_t security;
    int32_t baud;
    KeptName user;
    KeptName door;
};
StatusRows rows;

}  // namespace

void StatusLineReset() {
    SavedCursorShape = kShapeUnread;
    rows.valid = false;
}

namespace {

// Puts text at a screen position in LocalAttr into the rows, cut at the
// right edge: nothing wraps, so the two rows never scroll even when a wide
// figure reaches column 80.
void PutText(int16_t column, uint8_t row, StrRef text) {
    if (column < 1) column = 1;
    for (uint8_t i = 0; i < text.len && column + i <= kScreenColumns; ++i) {
        uint8_t* cell = rows.cells + (row - kFirstRow) * kRowBytes + (column - 1 + i) * 2;
        if (cell[0] == text.Byte(i) && cell[1] == LocalAttr) continue;
        cell[0] = text.Byte(i);
        cell[1] = LocalAttr;
        rows.changed = true;
    }
}

// A label followed by a figure right-aligned in three columns; a wider
// figure is written in full.
Field Labelled(StrRef label, int16_t figure) {
    Field field(label);
    Str<11> digits = DecimalText(figure);
    for (uint8_t n = digits.len; n < kFigureWidth; ++n) field.Append(' ');
    field.Append(digits);
    return field;
}

Field SpeedText() {
    if (Door.BaudRate == 0) return Field("(LOCAL)");
    Field speed("(");
    speed.Append(DecimalText(Door.BaudRate));
    speed.Append(')');
    return speed;
}

void DrawCallerPage(int16_t used, int16_t remaining) {
    PutText(2, kFirstRow, Door.UserName);
    PutText(2 + Door.UserName.len, kFirstRow, " ");
    PutText(kNameCentre - Door.DoorName.len / 2, kFirstRow, Door.DoorName);
    PutText(66, kFirstRow, Labelled("Time On  : ", used));

    Field security("Security Level: ");
    security.Append(DecimalText(Door.SecurityLevel));
    PutText(2, kSecondRow, security);
    PutText(33, kSecondRow, "[HOME] For Help");
    Field speed = SpeedText();
    PutText(kSpeedCentre - speed.len / 2, kSecondRow, speed);
    PutText(66, kSecondRow, Labelled("Time Left :", remaining));
}

// The screen's rows hold the caller page as it was written last, and it
// would show the same figures and names again.
bool CallerPageStands(int16_t used, int16_t remaining) {
    if (!rows.valid || rows.used != used || rows.remaining != remaining ||
        rows.security != Door.SecurityLevel || rows.baud != Door.BaudRate ||
        !StrEqual(rows.user, Door.UserName) || !StrEqual(rows.door, Door.DoorName)) {
        return false;
    }
    for (uint16_t at = 0; at < sizeof rows.cells; at += kCompareBytes) {
        uint8_t shown[kCompareBytes];
        VideoRead(TextSegment(), kRowsOffset + at, shown, sizeof shown);
        if (__builtin_memcmp(shown, rows.cells + at, sizeof shown) != 0) return false;
    }
    return true;
}

// Keeps what the caller page just written was drawn from; a name too long
// to keep leaves nothing kept.
void KeepCallerPage(int16_t used, int16_t remaining) {
    rows.valid = Door.UserName.len <= kKeptNameChars && Door.DoorName.len <= kKeptNameChars;
    rows.used = used;
    rows.remaining = remaining;
    rows.security = Door.SecurityLevel;
    rows.baud = Door.BaudRate;
    rows.user = Door.UserName;
    rows.door = Door.DoorName;
}

void DrawHelpPage() {
    PutText(2, kFirstRow, "[F6] Take 5 Minutes");
    PutText(30, kFirstRow, "[ALT]+[D] Drop To DOS");
    PutText(65, kFirstRow, "[F9] Quit Door");
    PutText(2, kSecondRow, "[F7] Give 5 Minutes");
    PutText(30, kSecondRow, "[F10] Chat Mode");
}

// The rows as the screen holds them, for a page to be drawn into.
void ReadRows() {
    VideoRead(TextSegment(), kRowsOffset, rows.cells, sizeof rows.cells);
    rows.changed = false;
    rows.valid = false;
}

void WriteRows() {
    if (rows.changed) VideoWrite(TextSegment(), kRowsOffset, rows.cells, sizeof rows.cells);
}

// The BIOS is asked for the shape once; every later call keeps that value.
void ReadShapeOnce() {
    if (SavedCursorShape == kShapeUnread) SavedCursorShape = GetCursorShape();
}

}  // namespace

// The page is drawn inside a window on rows 24-25 in black on light grey;
// the door's output window, the cursor in it and LocalAttr are put back.
void DrawStatusLine(bool clearFirst) {
    HideCursor();
    uint8_t column = TextWhereX();
    uint8_t row = TextWhereY();
    uint8_t attr = LocalAttr;
    TextWindow(1, kFirstRow, kScreenColumns, kSecondRow);
    LocalAttr = kStatusAttr;
    if (clearFirst) TextClear();
    if (Door.StatusHelpShown) {
        ReadRows();
        DrawHelpPage();
        WriteRows();
    } else {
        const int16_t used = MinutesUsed();
        const int16_t remaining = MinutesRemaining();
        if (!CallerPageStands(used, remaining)) {
            ReadRows();
            DrawCallerPage(used, remaining);
            WriteRows();
            KeepCallerPage(used, remaining);
        }
    }
    TextWindow(1, 1, kScreenColumns, kWindowBottom);
    TextGotoXY(column, row);
    LocalAttr = attr;
    RestoreCursor();
}

void HideCursor() {
    ReadShapeOnce();
    SetCursorShape(kHiddenCursorShape);
}

void RestoreCursor() {
    ReadShapeOnce();
    SetCursorShape(SavedCursorShape);
}

void DoorClearScreen() {
    DoorWriteClear();
    DrawStatusLine(false);
}
