// PC text attributes as ANSI select-graphic-rendition sequences.
#pragma once

#include <stdint.h>

#include "platform/str.h"

// The PC colour numbers the door's texts use, foreground 0 to 15.
enum PcColour : int16_t {
    kBlack = 0,
    kLightGrey = 7,
    kLightBlue = 9,
    kLightGreen = 10,
    kLightCyan = 11,
    kLightRed = 12,
    kYellow = 14,
    kWhite = 15,
};

// PC colour number (0 black, 1 blue, ... 7 light grey) to ANSI colour digit
// (0 black, 1 red, ... 7 white). The map is its own inverse, so it also turns
// an ANSI digit back into a PC colour.
inline constexpr uint8_t kColourMap[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The complete SGR sequence for an attribute: reset first, then blink, bold,
// foreground and background. Only the low byte of attr counts.
Str<14> AnsiColorSequence(uint16_t attr);
