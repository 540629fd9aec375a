// PC text attributes as ANSI select-graphic-rendition sequences.
#pragma once

#include <stdint.h>

#include "platform/str.h"

// The complete SGR sequence for an attribute: reset first, then blink, bold,
// foreground and background. Only the low byte of attr counts.
Str<14> AnsiColorSequence(uint16_t attr);
