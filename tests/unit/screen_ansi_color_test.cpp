// PC attributes as the SGR sequences that the caller's terminal receives.
#include <gtest/gtest.h>

#include <string>

#include "screen/ansi_color.h"
#include "screen_support.h"

namespace {

struct ColourCase {
    uint16_t attr;
    const char* sequence;  // after the ESC
};

TEST(AnsiColorSequence, StatesResetBlinkBoldForegroundBackground) {
    // 0x4E is bright (bit 3) with foreground 6 and background 4. PC colours swap red and blue
    // against ANSI, so 6 becomes 33 and 4 becomes 41. 0x107 must give the same as 0x07: only the
    // low byte of the argument counts.
    const ColourCase cases[] = {
        {0x07, "[0;37;40m"},     {0x00, "[0;30;40m"},   {0x0E, "[0;1;33;40m"},
        {0x1F, "[0;1;37;44m"},   {0x4E, "[0;1;33;41m"}, {0x8C, "[0;5;1;31;40m"},
        {0xFF, "[0;5;1;37;47m"}, {0x19, "[0;1;34;44m"}, {0x2A, "[0;1;32;42m"},
        {0x3B, "[0;1;36;46m"},   {0x65, "[0;35;43m"},   {0x70, "[0;30;47m"},
        {0x80, "[0;5;30;40m"},   {0x107, "[0;37;40m"},  {0xFF8C, "[0;5;1;31;40m"},
    };
    for (const ColourCase& c : cases) {
        EXPECT_EQ(ToText(AnsiColorSequence(c.attr)), "\x1b" + std::string(c.sequence))
            << std::hex << c.attr;
    }
}

}  // namespace
