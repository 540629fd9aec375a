// Internal interface of the console renderer: the emulated 80x25 screen and
// keyboard on the terminal through ncursesw.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace Host {

// Takes over the terminal; false when it cannot (the program stays headless).
bool ConsoleStart();
// Paints what changed on the local screen and the cursor since the last
// paint.
void ConsolePaint();
// An 80x25 screen as the console shows it: 4000 bytes of cells, the cursor.
struct ScreenView {
    const uint8_t* cells;
    uint8_t column;
    uint8_t row;
    bool cursorVisible;
    bool mono;
};
// Paints what changed of another screen than the local one (a watcher shows
// the door's so), with a line of its own under it.
void ConsolePaintView(const ScreenView& view, const std::string& footer);
// The next paint draws every cell again (the terminal was resized or
// written over).
void ConsoleRepaintAll();
// Ctrl+C, Ctrl+Z and Ctrl+\ come as keys instead of signals (a watcher
// passes them on to the door).
void ConsoleTakeAllKeys();
// The terminal has this many rows and columns now.
void ConsoleResize(int rows, int columns);
// Hands the terminal to a child program and takes it back afterwards; the
// next paint draws the whole screen.
void ConsoleSuspend();
void ConsoleResume();
// Gives the terminal back as it was; safe to call more than once.
void ConsoleStop();
// Appends the bytes the terminal has sent, waiting up to timeoutMs for the
// first one.
void ConsoleReadInput(std::vector<uint8_t>& bytes, int timeoutMs);
void ConsoleBeep();

}  // namespace Host
