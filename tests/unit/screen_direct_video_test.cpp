// Rectangles of the screen copied to a buffer and back: the layout of the
// buffer, a whole-screen round trip, and the monochrome segment.
#include <gtest/gtest.h>

#include <vector>

#include "screen/direct_video.h"
#include "screen_support.h"

namespace {

// Every cell different: the character tells the column, the attribute the row.
uint16_t Pattern(int column, int row) {
    // Column 80 gives 0x70 and row 25 gives 0x19, so both fit their bytes and no two cells are
    // alike.
    return static_cast<uint16_t>(row << 8 | (0x20 + column));
}

void PaintPattern(uint16_t segment) {
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            // A row takes 160 bytes and a cell two, so column 80 of row 25 lands at 24 * 160 + 79
            // * 2 = 3998.
            VideoPoke(segment, (row - 1) * 160 + (column - 1) * 2, Pattern(column, row));
        }
    }
}

struct Spot {
    size_t offset;  // into the buffer
    int column, row;
};

struct RectCase {
    uint16_t x1, y1, x2, y2;
    size_t bytes;
    std::vector<Spot> spots;
};

TEST(DirectVideo, SavesRowAfterRowWithoutGaps) {
    // The size is columns times rows times 2. For 10,3 to 12,4 that is 3 * 2 * 2 = 12 bytes, and
    // row 4 starts at offset 6, right behind the three cells of row 3.
    const RectCase cases[] = {
        {1, 1, 80, 25, 4000, {{0, 1, 1}, {160, 1, 2}, {3998, 80, 25}}},
        {1, 5, 79, 5, 158, {{0, 1, 5}, {156, 79, 5}}},
        {1, 7, 80, 10, 640, {{0, 1, 7}, {160, 1, 8}, {638, 80, 10}}},
        {10, 3, 12, 4, 12, {{0, 10, 3}, {4, 12, 3}, {6, 10, 4}, {10, 12, 4}}},
        {80, 25, 80, 25, 2, {{0, 80, 25}}},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x1 << "," << c.y1 << "-" << c.x2 << "," << c.y2);
        ResetLocalScreen();
        PaintPattern(kColourSegment);
        // Two guard bytes behind the rectangle show a copy that runs a cell too far.
        std::vector<uint8_t> buffer(c.bytes + 2, 0xEE);
        SaveScreenRect(c.x1, c.y1, c.x2, c.y2, buffer.data());
        for (const Spot& s : c.spots) {
            uint16_t cell = buffer[s.offset] | buffer[s.offset + 1] << 8;
            EXPECT_EQ(cell, Pattern(s.column, s.row)) << "offset " << s.offset;
        }
        EXPECT_EQ(buffer[c.bytes], 0xEE) << "nothing past the rectangle";
        EXPECT_EQ(buffer[c.bytes + 1], 0xEE) << "nothing past the rectangle";
    }
}

TEST(DirectVideo, WholeScreenComesBackExactly) {
    ResetLocalScreen();
    PaintPattern(kColourSegment);
    std::vector<uint8_t> saved(4000);
    SaveScreenRect(1, 1, 80, 25, saved.data());
    // The window is set to all 25 rows so that the clear wipes the status rows as well; otherwise
    // cells there would match without having been restored.
    TextWindow(1, 1, 80, 25);
    LocalAttr = 0x4E;
    TextClear();
    RestoreScreenRect(1, 1, 80, 25, saved.data());
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            ASSERT_EQ(HostTest::Cell(column, row), Pattern(column, row)) << column << "," << row;
        }
    }
    EXPECT_EQ(TextWhereX(), 1) << "the cursor does not move";
}

TEST(DirectVideo, RestoreTouchesOnlyItsRectangle) {
    ResetLocalScreen();
    FillRows(1, 25, '.', 0x07);
    // Character and attribute alternate, row after row: a and b belong to row 5, c and d to row 6.
    const uint8_t cells[] = {'a', 0x1E, 'b', 0x1E, 'c', 0x4F, 'd', 0x4F};
    RestoreScreenRect(5, 5, 6, 6, cells);
    EXPECT_EQ(HostTest::RowText(5).substr(3, 4), ".ab.");
    EXPECT_EQ(HostTest::RowText(6).substr(3, 4), ".cd.");
    EXPECT_EQ(HostTest::Attr(6, 5), 0x1E);
    EXPECT_EQ(HostTest::Attr(5, 6), 0x4F);
    EXPECT_EQ(HostTest::RowText(4), std::string(80, '.'));
    EXPECT_EQ(HostTest::RowText(7), std::string(80, '.'));
}

TEST(DirectVideo, MonochromeSegmentUsesTheSameOffsets) {
    ResetLocalScreen();
    PaintPattern(kMonoSegment);
    HostTest::SetVideoMode(kMonoMode);
    TextInit();
    uint8_t buffer[4];
    SaveScreenRect(3, 2, 4, 2, buffer);
    EXPECT_EQ(buffer[0] | buffer[1] << 8, Pattern(3, 2));
    EXPECT_EQ(buffer[2] | buffer[3] << 8, Pattern(4, 2));
}

}  // namespace
