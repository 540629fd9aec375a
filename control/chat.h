// The sysop's split-screen chat with the caller (F10), and the repaint of a
// saved screen that ends both the chat and the DOS shell.
#pragma once

#include <stdint.h>

// Runs the chat until the sysop presses Escape; the caller's screen is then
// what it was before.
void SysopChat();
// The panes and the caller's escape state as before the first chat.
void ChatReset();

// Redraws rows 1-23 of a saved 80x25 screen image for the caller and on the
// local screen (row 23 up to column 78), colour changes as ANSI sequences,
// then puts the colour and the cursor to the given ones.
void RepaintCallerScreen(const uint8_t* image, int16_t column, int16_t row, int16_t foreground,
                         int16_t background);
