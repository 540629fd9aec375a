// libFuzzer target for the local ANSI rendering: a write split anywhere
// renders as the whole write does.
//
// An input is the state the write finds (cursor column and row, attribute,
// the position ESC [ s saved), the cuts (support.h), and the bytes of one
// write, at most the 255 a write takes. The bytes are rendered three ways
// on a screen filled with a pattern: as one write, as the pieces between
// the cuts, and a byte at a time. All three must leave the same video
// memory, cursor, attribute, saved position, pending sequence and bells,
// and the status line's rows 24 and 25 as they were.
#include <stdint.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "door/layout.h"
#include "fuzz/support.h"
#include "platform/host/testing/testing.h"
#include "platform/services.h"
#include "platform/str.h"
#include "platform/textwin.h"
#include "screen/direct_video.h"
#include "screen/local_ansi.h"
#include "tests/unit/screen_support.h"

namespace {

constexpr size_t kMaxWrite = 255;
constexpr char kFill = '.';
constexpr uint8_t kFillAttr = 0x1E;

struct Start {
    uint8_t column, row, attr;
    uint16_t savedCol, savedRow;
};

using Screen = std::array<uint8_t, kScreenImageBytes>;

// What a rendering leaves behind.
struct Rendered {
    Screen cells;
    int column, row;
    uint8_t attr;
    uint16_t savedCol, savedRow;
    std::string pending;
    int beeps;

    bool operator==(const Rendered& other) const {
        return cells == other.cells && column == other.column && row == other.row &&
               attr == other.attr && savedCol == other.savedCol && savedRow == other.savedRow &&
               pending == other.pending && beeps == other.beeps;
    }
};

Screen Cells() {
    Screen screen;
    VideoRead(TextSegment(), 0, screen.data(), screen.size());
    return screen;
}

void Write(const std::string& bytes) {
    LocalWrite(StrRef(bytes.data(), static_cast<uint8_t>(bytes.size())));
}

// Renders the writes from the start state; one byte at a time through
// LocalPutChar when byByte.
Rendered Render(const Start& start, const std::vector<std::string>& writes, bool byByte) {
    ResetLocalScreen();
    FillRows(1, kScreenRows, kFill, kFillAttr);
    TextGotoXY(start.column, start.row);
    LocalAttr = start.attr;
    SavedCol = start.savedCol;
    SavedRow = start.savedRow;
    const Screen before = Cells();
    for (const std::string& bytes : writes) {
        if (byByte) {
            for (char ch : bytes) LocalPutChar(static_cast<uint8_t>(ch));
        } else {
            Write(bytes);
        }
    }
    Rendered rendered = {Cells(),
                         TextWhereX(),
                         TextWhereY(),
                         LocalAttr,
                         SavedCol,
                         SavedRow,
                         std::string(AnsiPending.text, AnsiPending.len),
                         HostTest::Beeps()};
    const size_t windowBytes = kWindowBottom * kImageRowBytes;
    if (!std::equal(before.begin() + windowBytes, before.end(),
                    rendered.cells.begin() + windowBytes)) {
        Fuzz::Fail("the rendering wrote outside its window");
    }
    return rendered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    Start start;
    start.column = input.Byte() % kScreenColumns + 1;
    start.row = input.Byte() % kWindowBottom + 1;
    start.attr = input.Byte();
    start.savedCol = input.Byte();
    start.savedRow = input.Byte();
    const std::vector<uint8_t> cuts = Fuzz::ReadCuts(input);
    const std::string bytes = input.Rest().substr(0, kMaxWrite);

    const Rendered whole = Render(start, {bytes}, false);
    if (!(Render(start, Fuzz::Pieces(bytes, cuts), false) == whole)) {
        Fuzz::Fail("the write in pieces renders otherwise than in one");
    }
    if (!(Render(start, {bytes}, true) == whole)) {
        Fuzz::Fail("the write a byte at a time renders otherwise than in one");
    }
    return 0;
}
