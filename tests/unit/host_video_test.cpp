// Video memory by segment and offset, the glyph table and the printed screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/cp437.h"
#include "platform/host/testing/testing.h"
#include "platform/services.h"

namespace {

// Pokes cells into the emulated colour and mono screens and reads them back through the video
// calls and through the HostTest helpers, which follow the current video mode. A cell is a 16-bit
// word with the character in its low byte, and offsets count bytes. Each test starts from the
// Reset in SetUp, so untouched cells hold 0x0720, a blank in attribute 7. The glyph and printing
// tests use tables and buffers of their own instead.
class HostVideo : public ::testing::Test {
  protected:
    void SetUp() override { HostTest::Reset(); }
};

TEST_F(HostVideo, CellsAreCharacterThenAttribute) {
    VideoPoke(kColourSegment, 160 + 4, 0x1F41);
    EXPECT_EQ('A', HostTest::RowText(2)[2]);
    EXPECT_EQ(0x1F, HostTest::Attr(3, 2));
    uint8_t bytes[2];
    VideoRead(kColourSegment, 164, bytes, 2);
    EXPECT_EQ(0x41, bytes[0]);
    EXPECT_EQ(0x1F, bytes[1]);
    EXPECT_EQ(0x0720, VideoPeek(kColourSegment, 0));
    EXPECT_EQ(0x0720, VideoPeek(kMonoSegment, 164));
}

TEST_F(HostVideo, OnlyTheTwoScreensAnswer) {
    VideoPoke(0xA000, 0, 0x1234);
    EXPECT_EQ(0, VideoPeek(0xA000, 0));
    // A screen is 80 x 25 x 2 = 4000 bytes, so just the first of these three cells fits. A peek at
    // 3999 gives 0 because its word would cross the end.
    VideoFill(kColourSegment, 3998, 0x4E58, 3);
    EXPECT_EQ(0x4E58, VideoPeek(kColourSegment, 3998));
    EXPECT_EQ(0, VideoPeek(kColourSegment, 4000));
    EXPECT_EQ(0, VideoPeek(kColourSegment, 3999));
    uint8_t bytes[4] = {9, 9, 9, 9};
    VideoRead(kColourSegment, 3998, bytes, 4);
    EXPECT_EQ((std::vector<uint8_t>{0x58, 0x4E, 0, 0}), std::vector<uint8_t>(bytes, bytes + 4));

    VideoPoke(kMonoSegment, 0, 0x0F4D);
    EXPECT_EQ(0x0720, HostTest::Cell(1, 1));
    HostTest::SetVideoMode(kMonoMode);
    EXPECT_EQ(0x0F4D, HostTest::Cell(1, 1));
}

TEST_F(HostVideo, MovesOverlapInBothDirections) {
    const std::string row = "ABCDEFGH";
    struct Case {
        uint16_t to, from, cells;
        const char* result;
    };
    // to and from are byte offsets, cells a count. In the first row a plain ascending copy would
    // smear the A into AAAAAFGH; in the second a descending one would smear the E.
    const Case cases[] = {
        {2, 0, 4, "AABCDFGH"},
        {0, 2, 4, "BCDEEFGH"},
        {0, 0, 8, "ABCDEFGH"},
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < row.size(); ++i) {
            VideoPoke(kColourSegment, static_cast<uint16_t>(i * 2), 0x0700 | row[i]);
        }
        VideoMove(kColourSegment, c.to, c.from, c.cells);
        EXPECT_EQ(c.result, HostTest::RowText(1).substr(0, 8)) << c.to << " " << c.from;
    }
}

TEST_F(HostVideo, EveryGlyphMapsBackToItsByte) {
    // Two bytes sharing a glyph would fail here, as the lookup can return just one of them.
    for (int byte = 1; byte < 256; ++byte) {
        EXPECT_EQ(byte, Host::Cp437FromUnicode(Host::kCp437Glyphs[byte])) << byte;
    }
    EXPECT_EQ(u'╔', Host::kCp437Glyphs[0xC9]);
    EXPECT_EQ(u'■', Host::kCp437Glyphs[0xFE]);
    EXPECT_EQ(u'☺', Host::kCp437Glyphs[0x01]);
    EXPECT_EQ(u'⌂', Host::kCp437Glyphs[0x7F]);
}

// A screen from cells written in the test's own words.
std::vector<uint8_t> Screen(const std::vector<std::pair<int, uint16_t>>& cells) {
    std::vector<uint8_t> screen(4000);
    for (size_t at = 0; at < screen.size(); at += 2) {
        screen[at] = ' ';
        screen[at + 1] = 0x07;
    }
    for (const auto& [index, cell] : cells) {
        screen[index * 2] = static_cast<uint8_t>(cell);
        screen[index * 2 + 1] = static_cast<uint8_t>(cell >> 8);
    }
    return screen;
}

TEST_F(HostVideo, ThePrintedScreenDropsTrailingBlanks) {
    struct Case {
        std::vector<std::pair<int, uint16_t>> cells;
        bool mono, colour;
        std::string text;
    };
    // A blank is dropped at a row's end even when coloured, as cell 5 is. Cell 80 starts row 2, so
    // the empty row 1 still prints its newline. Escapes appear where the attribute changes: A and
    // B share 0x1E and one sequence.
    const Case cases[] = {
        {{}, false, false, ""},
        {{{0, 0x07FE}, {2, 0x0700 | 'O'}, {5, 0x1F00}}, false, false, "\u25a0 O\n"},
        {{{80, 0x07C9}, {81, 0x07CD}}, false, false, "\n\u2554\u2550\n"},
        {{{0, 0x1E41}, {1, 0x1E42}, {2, 0x8F43}},
         false,
         true,
         "\033[0;93;44mAB\033[0;97;40;5mC\033[0m\n"},
        {{{0, 0x0141}, {1, 0x7042}}, true, true, "\033[0;37;40;4mA\033[0;37;40;7mB\033[0m\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, Host::ScreenText(Screen(c.cells).data(), c.mono, c.colour));
    }
}

}  // namespace
