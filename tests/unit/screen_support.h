// A fresh local screen for the screen, status-line and output tests: a new
// machine, the door's output window (rows 1-23), light grey on black, the
// ANSI interpreter idle and the door state at its defaults.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "control/status_line.h"
#include "door/state.h"
#include "platform/host/testing.h"
#include "platform/services.h"
#include "platform/textwin.h"
#include "screen/local_ansi.h"

inline void ResetLocalScreen() {
    HostTest::Reset();
    TextInit();
    TextWindow(1, 1, kScreenColumns, 23);
    LocalAttr = 0x07;
    AnsiPending.Clear();
    SavedRow = 1;
    SavedCol = 1;
    SavedCursorShape = 0xFFFF;
    Door = DoorState();
}

// Fills rows first..last of the screen with one character in one attribute,
// so that every cell a test did not expect to change can be checked.
inline void FillRows(int first, int last, char ch, uint8_t attr) {
    uint16_t cell = static_cast<uint16_t>(attr << 8 | static_cast<uint8_t>(ch));
    VideoFill(TextSegment(), (first - 1) * 160, cell, (last - first + 1) * 80);
}

// Text put into blank 80-column rows at 1-based columns, as a row should read.
struct Placed {
    int column;
    std::string text;
};

inline std::string RowOf(const std::vector<Placed>& texts) {
    std::string row(80, ' ');
    for (const Placed& p : texts) row.replace(p.column - 1, p.text.size(), p.text);
    return row.substr(0, 80);
}

inline std::string ToText(StrRef s) {
    return std::string(s.text, s.len);
}
