#include "control/chat.h"

#include "control/key_input.h"
#include "control/output.h"
#include "control/status_line.h"
#include "door/layout.h"
#include "door/state.h"
#include "multitask/multitask.h"
#include "platform/ascii.h"
#include "platform/services.h"
#include "platform/textwin.h"
#include "screen/ansi_color.h"
#include "screen/direct_video.h"
#include "serial/port.h"

namespace {

using namespace Ascii;

constexpr int16_t kRowsKept = 4;

// The repaint leaves the last two cells of the window's last row alone, so
// that writing them never scrolls the window.
constexpr int16_t kRepaintRows = kWindowBottom;
constexpr int16_t kLastRowColumns = 78;

// A row is full when the cursor stands in column 80 after 79 characters.
constexpr int16_t kWrapColumn = 80;
constexpr int16_t kLastBlankColumn = 79;

constexpr int16_t kDividerRow = 11;
constexpr int16_t kTitleColumn = 33;
constexpr uint8_t kDividerGlyph = 0xCD;  // double horizontal line

// Where a side of the chat types: its rows and colour.
struct PaneLayout {
    int16_t colour;
    int16_t firstRow;
    int16_t scrollRow;    // reaching it scrolls the pane
    int16_t keptFromRow;  // the first of the four rows a scroll keeps
    int16_t rowAfterScroll;
};

constexpr PaneLayout kSysopLayout = {kWhite, 1, 11, 7, 5};
constexpr PaneLayout kCallerLayout = {kLightCyan, 12, 22, 18, 16};

struct Pane {
    PaneLayout layout;
    int16_t row;
    int16_t column;
};

Pane sysopPane;
Pane callerPane;
const Pane* activePane;

using ChatLine = Str<kLastBlankColumn>;

void WriteByte(uint8_t ch) {
    const char c = static_cast<char>(ch);
    DoorWrite(StrRef(&c, 1));
}

void EraseBack() {
    DoorWrite("\b \b");
}

// Rows 7-10 or 18-21 move to the top of the pane and the rest of it is
// blanked; typing goes on right below them. Only the characters are kept,
// each row placed at its own start, so that no row depends on the caller's
// terminal wrapping at column 80. A kept row is read just before it is
// written over the pane's higher row, which it never reads again, so that
// no buffer of the four rows is needed.
void ScrollChatPane(const Pane& pane) {
    const char clearLine[] = {static_cast<char>(kEscape), '[', 'K'};
    DoorSetColor(pane.layout.colour, kBlack);
    for (int16_t row = pane.layout.firstRow; row < pane.layout.scrollRow; ++row) {
        const int16_t from =
            static_cast<int16_t>(pane.layout.keptFromRow + row - pane.layout.firstRow);
        uint8_t cells[kImageRowBytes];
        uint16_t width = 0;
        if (from < pane.layout.keptFromRow + kRowsKept) {
            SaveScreenRect(1, from, kScreenColumns, from, cells);
            width = kScreenColumns;
            while (width > 0 && cells[(width - 1) * kCellBytes] == ' ') --width;
        }
        Str<kScreenColumns> text;
        for (uint16_t cell = 0; cell < width; ++cell) {
            text.Append(static_cast<char>(cells[cell * kCellBytes]));
        }
        DoorGotoXY(1, row);
        DoorWrite(text);
        DoorWrite(StrRef(clearLine, sizeof clearLine));
    }
}

// Ends the pane's row: the cursor goes to column 1 of the next one, which
// may first scroll the pane.
void NewLine(Pane& pane) {
    ++pane.row;
    pane.column = 1;
    if (pane.row == pane.layout.scrollRow) {
        ScrollChatPane(pane);
        pane.row = pane.layout.rowAfterScroll;
    }
    DoorGotoXY(1, pane.row);
}

// A full row and one more key: the last word moves whole to the next row
// with the key after it (carry); without a blank in the row only the key
// moves. A blank just ends the row.
void WrapChatLine(StrRef line, ChatLine& carry, uint8_t key) {
    carry.Clear();
    if (key == ' ') return;
    uint8_t lastBlank = 0;
    for (uint8_t i = 0; i < line.len; ++i) {
        if (line.text[i] == ' ') lastBlank = i + 1;
    }
    if (lastBlank == 0) {
        DoorWriteLn("");
        carry.Append(static_cast<char>(key));
        return;
    }
    for (uint8_t n = 0; n < line.len - lastBlank + 1; ++n) EraseBack();
    carry.Append(StrRef(line.text + lastBlank, line.len - lastBlank));
    carry.Append(static_cast<char>(key));
}

// The row the pane's cursor is on, columns 1-79, from the screen.
ChatLine RowText(const Pane& pane) {
    uint8_t cells[kImageRowBytes];
    SaveScreenRect(1, pane.row, kScreenColumns, pane.row, cells);
    ChatLine line;
    for (uint16_t cell = 0; cell < kLastBlankColumn; ++cell) {
        line.Append(static_cast<char>(cells[cell * kCellBytes]));
    }
    return line;
}

// How far the caller's escape sequence has come: none, after ESC, or after
// ESC [ or ESC O among its parameter bytes.
enum class CallerEscape : uint8_t { kNone, kEscape, kSequence };
CallerEscape callerEscape;

// Bytes of a control sequence's parameters and intermediates, and its final.
constexpr uint8_t kFirstParameter = 0x20;
constexpr uint8_t kLastParameter = 0x3F;
constexpr uint8_t kLastFinal = 0x7E;

// True when the caller's byte belongs to an escape sequence, which is read
// whole and dropped: ESC [ or ESC O with its parameters and final byte, or
// ESC and one other byte (a second ESC starts a sequence anew). A byte that
// cannot stand in a sequence cuts it off and counts as a key of its own.
bool InCallerSequence(uint8_t key) {
    const CallerEscape was = callerEscape;
    callerEscape = CallerEscape::kNone;
    if (key == kEscape) {
        callerEscape = CallerEscape::kEscape;
    } else if (was == CallerEscape::kEscape) {
        if (key == '[' || key == 'O') callerEscape = CallerEscape::kSequence;
    } else if (was == CallerEscape::kSequence && key >= kFirstParameter && key <= kLastFinal) {
        if (key <= kLastParameter) callerEscape = CallerEscape::kSequence;
    } else {
        return false;
    }
    return true;
}

// Bytes below a blank that a pane acts on; every other one is neither
// written nor counted as a column. Escape is the sysop's alone.
bool IsPaneControl(uint8_t key, bool sysop) {
    return key == kCarriageReturn || key == kBackspace || (sysop && key == kEscape);
}

// Makes the pane the one the cursor and colour are set for.
void Activate(Pane& pane) {
    if (activePane == &pane) return;
    activePane = &pane;
    DoorSetColor(pane.layout.colour, kBlack);
    DoorGotoXY(pane.column, pane.row);
}

// One key typed into a pane; false when the sysop ended the chat.
bool HandleKey(Pane& pane, uint8_t key) {
    const bool sysop = &pane == &sysopPane;
    if (key == kDelete) key = kBackspace;
    if (key < kBlank && !IsPaneControl(key, sysop)) return true;
    Activate(pane);
    if (sysop && key == kEscape) return false;
    if (key == kCarriageReturn || (key == ' ' && pane.column == kLastBlankColumn)) {
        NewLine(pane);
    } else if (key == kBackspace) {
        if (pane.column != 1) {
            EraseBack();
            --pane.column;
        }
    } else if (pane.column != kWrapColumn) {
        WriteByte(key);
        ++pane.column;
    } else {
        ChatLine carry;
        WrapChatLine(RowText(pane), carry, key);
        NewLine(pane);
        DoorWrite(carry);
        pane.column = carry.len + 1;
    }
    return true;
}

void DrawSplitScreen() {
    DoorWriteClear();
    DoorGotoXY(1, kDividerRow);
    DoorSetColor(kYellow, kBlack);
    Str<kScreenColumns> divider;
    for (uint8_t i = 0; i < kScreenColumns; ++i) divider.Append(static_cast<char>(kDividerGlyph));
    DoorWrite(divider);
    DoorGotoXY(kTitleColumn, kDividerRow);
    DoorWrite("[");
    DoorSetColor(kLightGreen, kBlack);
    DoorWrite(" Chat Mode ");
    DoorSetColor(kYellow, kBlack);
    DoorWrite("]");
    DoorGotoXY(1, 1);
    DoorSetColor(kWhite, kBlack);
}

// How often the chat looks at the keyboard and the receive ring before it
// gives its time away, right after a key of the caller's.
constexpr int16_t kPollsWhileCallerTypes = 8;

// True when a key of either side waits, or the caller's carrier is gone
// (the key wait then ends the program). Right after a key of the caller's
// (callerTyping) the keyboard and the ring are polled a few times over,
// with nothing else between, before the chat gives up: so a caller's paste
// goes on key after key without an idle wait for each, since on Linux
// such polls are the door's wait for input and the line hands over the
// next key meanwhile. Otherwise one look decides, as in a key wait.
bool InputWaiting(bool callerTyping) {
    const int16_t polls = callerTyping ? kPollsWhileCallerTypes : 1;
    for (int16_t poll = 0; poll < polls; ++poll) {
        if (KeyPressed() || (DoorRemote() && ComCharReady())) return true;
    }
    return DoorRemote() && !ComCarrier();
}

}  // namespace

// Each pane's cursor at its first row, the sysop's pane active, and no
// escape sequence of the caller's under way.
void ChatReset() {
    sysopPane = {kSysopLayout, kSysopLayout.firstRow, 1};
    callerPane = {kCallerLayout, kCallerLayout.firstRow, 1};
    activePane = &sysopPane;
    callerEscape = CallerEscape::kNone;
}

// Each key goes to the pane of the side that typed it: a hot key inside the
// wait, or a shell, must not let the caller's next byte land in the sysop's
// pane. The caller's escape sequences never reach the pane. While neither
// side has a key the chat idles as a key wait does, so that a quiet chat
// costs the machine no more than one; a caller who hangs up meanwhile is
// dropped by the key wait's carrier watchdog.
void SysopChat() {
    Door.InChat = true;
    const DoorActivity before = AnnounceActivity(DoorActivity::kChat);
    const int16_t column = TextWhereX();
    const int16_t row = TextWhereY();
    const int16_t foreground = CurrentForeground();
    const int16_t background = CurrentBackground();
    uint8_t* const saved = SavedScreenArea(kChatSavedScreen);
    SaveScreenRect(1, 1, kScreenColumns, kScreenRows, saved);

    DrawSplitScreen();
    ChatReset();

    bool callerTyping = false;
    for (;;) {
        if (!InputWaiting(callerTyping)) {
            callerTyping = false;
            GiveUpIdleTime();
            continue;
        }
        uint8_t key = DoorGetKey();
        const bool local = DoorLastKeyLocal();
        callerTyping = !local;
        if (!local && InCallerSequence(key)) continue;
        if (!HandleKey(local ? sysopPane : callerPane, key)) break;
    }

    Door.InChat = false;
    RepaintCallerScreen(saved, column, row, foreground, background);
    AnnounceActivity(before);
}

// A cell the clear left as it is: a blank on the clear's background.
bool ClearedCell(const uint8_t* cell, int16_t background) {
    return cell[0] == ' ' && ((cell[1] >> 4) & 7) == background;
}

// Each row goes out from its first to its last cell that the clear did not
// leave as they are: with ANSI placed by the cursor position sequence, so
// that no row depends on the caller's terminal wrapping at column 80 (a
// window wider than 80 columns, a terminal without wrap); without it the
// rows follow each other with line ends, and a row of all 80 columns ends
// without one, where the wrap has moved on already. Runs of one attribute
// within a row go out in one write each.
void RepaintCallerScreen(const uint8_t* image, int16_t column, int16_t row, int16_t foreground,
                         int16_t background) {
    DoorSetColor(foreground, background);
    DoorClearScreen();
    uint8_t last = 0;
    int16_t lineEnds = 0;
    for (int16_t y = 1; y <= kRepaintRows; ++y) {
        const uint8_t* cells = image + (y - 1) * kImageRowBytes;
        int16_t first = 0;
        int16_t end = y == kRepaintRows ? kLastRowColumns : kScreenColumns;
        while (end > 0 && ClearedCell(cells + (end - 1) * kCellBytes, background)) --end;
        if (end == 0) {
            ++lineEnds;
            continue;
        }
        if (Door.AnsiEnabled) {
            while (ClearedCell(cells + first * kCellBytes, background)) ++first;
            DoorGotoXY(static_cast<int16_t>(first + 1), y);
        } else {
            for (; lineEnds > 0; --lineEnds) DoorWriteLn("");
        }
        Str<kScreenColumns> run;
        for (const uint8_t* cell = cells + first * kCellBytes; cell < cells + end * kCellBytes;
             cell += kCellBytes) {
            if (Door.AnsiEnabled && cell[1] != last) {
                DoorWrite(run);
                run.Clear();
                last = cell[1];
                DoorWrite(AnsiColorSequence(last));
            }
            run.Append(static_cast<char>(cell[0]));
        }
        DoorWrite(run);
        lineEnds = end < kScreenColumns ? 1 : 0;
    }
    DoorSetColor(foreground, background);
    DoorWrite(" \b");
    DoorGotoXY(column, row);
}
