// The local text window on the PC's 80x25 text screen.
//
// Written once on top of the video-memory and cursor primitives: a window
// rectangle, a cursor inside it, the current attribute, teletype output with
// scrolling, and line input from the keyboard. Positions are 1-based and,
// where the text says so, relative to the window.
#pragma once

#include <stdint.h>

#include "platform/str.h"

constexpr uint8_t kScreenColumns = 80;
constexpr uint8_t kScreenRows = 25;

// The current attribute of the local screen: every character written and
// every cell cleared takes it. Until start-up sets it, the attribute of the
// cell under the cursor when the program started.
extern uint8_t LocalAttr;
// Light grey on black: the attribute DOS itself writes in.
constexpr uint8_t kNormalAttr = 0x07;

// Reads the video mode, the cursor and the attribute at program start. Called
// once by the entry code before ProgramMain.
void TextInit();

// The segment of video memory in use: 0xB000 in mode 7, else 0xB800.
uint16_t TextSegment();

// Confines output to the rectangle (screen coordinates); cursor to its (1, 1).
// Rectangles outside the screen or upside down are ignored.
void TextWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
void TextClear();
void TextClearEol();
// Moves the cursor within the window; a position outside it is ignored.
void TextGotoXY(uint8_t column, uint8_t row);
uint8_t TextWhereX();
uint8_t TextWhereY();
// The window's rectangle in screen coordinates, as TextWindow takes it.
struct TextRect {
    uint8_t left, top, right, bottom;
};
TextRect TextWindowRect();

// Teletype output of one byte: CR, LF (scrolling at the bottom), BEL,
// backspace (left one, nothing erased), every other byte its glyph.
void TextPutByte(uint8_t ch);
void TextWrite(StrRef text);
// The same output as TextWrite for the bytes at the head of text that show
// as glyphs (VideoWriteShown: controls names the bytes below a blank that
// do not, CR, LF, BEL and backspace among them), put into video memory a row
// segment at a time; how many of them there were.
uint8_t TextWriteShown(StrRef text, uint32_t controls);
void TextWriteLn(StrRef text);
// A number in decimal, right-aligned in width columns (0: no padding).
void TextWriteNumber(int32_t value, uint8_t width);

// Reads a line from the keyboard, echoing it at the cursor; Enter ends it and
// is not stored, backspace takes back a character. Extended keys are ignored.
void TextReadLine(String& line);
