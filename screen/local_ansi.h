// The local ANSI rendering: the door's output bytes interpreted on the local
// text window (cursor moves, clears, colours), everything else written as
// text. A sequence left unfinished by one write is continued by the next.
#pragma once

#include <stdint.h>

#include "platform/str.h"

void LocalPutChar(uint8_t ch);
void LocalWrite(StrRef text);
void LocalSetColor(int16_t foreground, int16_t background);
