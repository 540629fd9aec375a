// The sysop's two-line status line on rows 24 and 25 of the local screen.
#pragma once

#include <stdint.h>

// The local cursor shape as the video BIOS first reported it; 0xFFFF until
// HideCursor or RestoreCursor first reads it.
extern uint16_t SavedCursorShape;

// Draws the caller page or the help page; clearFirst blanks the rows first.
// Afterwards the local window is rows 1 to 23 and the cursor and LocalAttr
// are as they were.
void DrawStatusLine(bool clearFirst);
// Clears both screens (DoorWriteClear) and redraws the status line over its
// area.
void DoorClearScreen();
void HideCursor();
void RestoreCursor();
// The cursor shape not read yet, as at the program's start.
void StatusLineReset();
