// Copies of screen rectangles between text-mode video memory and a buffer,
// for the chat and the DOS shell to put a screen back. Coordinates are
// absolute (columns 1-80, rows 1-25); the window, the cursor and LocalAttr
// play no part. The video memory is the text window's (TextSegment), found
// in the video mode at program start.
#pragma once

#include <stdint.h>

#include "platform/textwin.h"

// A cell is a character byte and an attribute byte; an image holds its
// cells row by row with no gap, the whole screen in kScreenImageBytes.
constexpr uint16_t kCellBytes = 2;
constexpr uint16_t kImageRowBytes = kScreenColumns * kCellBytes;
constexpr uint16_t kScreenImageBytes = kImageRowBytes * kScreenRows;

// The cells of columns x1..x2 of rows y1..y2, row by row, two bytes each
// (character, attribute), with no gap between rows. The caller passes a
// rectangle inside the screen and a buffer of (x2-x1+1) * (y2-y1+1) * 2 bytes.
void SaveScreenRect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, uint8_t* buffer);
void RestoreScreenRect(uint16_t x1, uint16_t y1, uint16_t x2, uint16_t y2, const uint8_t* buffer);
