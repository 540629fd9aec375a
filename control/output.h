// The caller output primitives: the only way text reaches the caller. Each
// renders its bytes on the local screen first and then, when the door runs
// remote, sends the same bytes to the caller, so both see one byte stream.
// Colour, clearing and cursor positioning are ANSI sequences, emitted only
// while AnsiEnabled is true.
#pragma once

#include <stdint.h>

#include "platform/str.h"

void DoorWrite(StrRef text);
// The text, then a line end in light grey on black, then the colour that
// was current after the text.
void DoorWriteLn(StrRef text);
void DoorSetColor(int16_t foreground, int16_t background);
int16_t CurrentForeground();
int16_t CurrentBackground();
// Clears the caller's screen and the local window, the cursor home on both.
void DoorWriteClear();
void DoorGotoXY(int16_t column, int16_t row);
