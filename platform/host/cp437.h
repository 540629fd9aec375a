// The PC character set and attributes as the terminal shows them: CP437
// glyphs as Unicode, text attributes as terminal styles, and the text of a
// whole screen for printing after the program ends.
#pragma once

#include <stdint.h>

#include <string>

namespace Host {

// The glyph that the PC shows for each byte (0 shows as a blank).
extern const char16_t kCp437Glyphs[256];

// The byte whose glyph is code, or -1 when the PC has no such glyph.
int Cp437FromUnicode(char32_t code);
void AppendUtf8(std::string& text, char32_t code);

// A text attribute as terminal colours: foreground 0..15 and background 0..7
// in PC colour numbers, plus the effects of the monochrome adapter.
struct CellStyle {
    uint8_t foreground;
    uint8_t background;
    bool blink;
    bool underline;
    bool reverse;
    bool invisible;
};

CellStyle StyleOf(uint8_t attr, bool mono);

// The ANSI colour number (0..7) of a PC colour number (0..7).
extern const uint8_t kPcToAnsiColour[8];

// The rows of a 4000-byte screen as UTF-8 lines, trailing blank rows and
// trailing blanks left out; with colour, each row's attributes as SGR
// sequences and a reset at its end.
std::string ScreenText(const uint8_t* screen, bool mono, bool colour);

}  // namespace Host
