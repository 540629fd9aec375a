// Internal interface of the console renderer: the emulated 80x25 screen and
// keyboard on the terminal through ncursesw.
#pragma once

#include <stdint.h>

#include <vector>

namespace Host {

// Takes over the terminal; false when it cannot (the program stays headless).
bool ConsoleStart();
// Paints what changed on the screen and the cursor since the last paint.
void ConsolePaint();
// Hands the terminal to a child program and takes it back afterwards.
void ConsoleSuspend();
void ConsoleResume();
// Gives the terminal back as it was; safe to call more than once.
void ConsoleStop();
// Appends the bytes the terminal has sent, waiting up to timeoutMs for the
// first one.
void ConsoleReadInput(std::vector<uint8_t>& bytes, int timeoutMs);
void ConsoleBeep();

}  // namespace Host
