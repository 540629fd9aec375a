// The local ANSI rendering: the door's output bytes interpreted on the local
// text window (cursor moves, clears, colours), everything else written as
// text. A sequence left unfinished by one write is continued by the next.
#pragma once

#include <stdint.h>

#include "platform/str.h"

// The escape sequence that the last write left unfinished (ESC, ESC [, or
// ESC [ and its parameters, at most 255 bytes); empty outside a sequence.
extern String AnsiPending;
// The cursor position that ESC [ s saved (low bytes used); (1, 1) at start.
extern uint16_t SavedRow;
extern uint16_t SavedCol;

// No sequence under way and the saved position (1, 1), as at the program's
// start.
void LocalAnsiReset();
void LocalPutChar(uint8_t ch);
void LocalWrite(StrRef text);
// Renders the colour sequence of (background * 16) OR foreground, so that
// LocalAttr then holds that attribute's low byte.
void LocalSetColor(int16_t foreground, int16_t background);
