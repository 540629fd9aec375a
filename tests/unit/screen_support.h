// A fresh local screen for the screen, status-line and output tests: a new
// machine, the door's output window (rows 1-23), light grey on black, the
// ANSI interpreter idle and the door state at its defaults.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "control/status_line.h"
#include "door/state.h"
#include "platform/host/testing/testing.h"
#include "platform/services.h"
#include "platform/textwin.h"
#include "screen/local_ansi.h"
#include "serial/port.h"

inline void ResetLocalScreen() {
    HostTest::Reset();
    TextWindow(1, 1, kScreenColumns, 23);
}

// A fresh local screen with a remote door on COM1 at 2400 and a caller on
// the line, the clock at noon and the status line drawn, as the denial
// screen finds it. The test closes the port (ComClose).
inline void ResetRemoteDoor() {
    ResetLocalScreen();
    HostTest::SetTime(12, 0, 0);
    HostTest::AttachLine(1);
    Door.UserName = "John Doe";
    Door.ComPort = 1;
    Door.BaudRate = 2400;
    Door.StartHour = 12;
    ComOpen(1);
    ComSetParams(2400, 8, 0, 1);
    DrawStatusLine(true);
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
