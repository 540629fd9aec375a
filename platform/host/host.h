// Internal interface shared by the parts of the host platform: how the
// program runs (console, headless or under the unit tests), the hook that
// every waiting or time-reading platform call passes, and the start-up steps
// that main() takes.
#pragma once

#include <string>
#include <vector>

namespace Host {

enum class Mode {
    kHeadless,  // standard input bytes are the keys; no terminal handling
    kConsole,   // the local screen and keyboard are the terminal, via ncurses
    kTest,      // unit tests: scripted keys, virtual clock, exit as exception
};

Mode CurrentMode();
void SetMode(Mode mode);

// Called by the platform calls where the door waits or reads the time
// (keyboard, time of day, ticks, pauses, idle calls): ends the program
// through ProgramEnd(0) when a termination signal came in, delivers pending
// interrupts and repaints the console.
void Checkpoint();

void SetArguments(const std::vector<std::string>& arguments);
// SIGTERM, SIGHUP and SIGINT end the program at the next checkpoint; SIGPIPE
// is ignored so that a closed connection shows as a failed write.
void InstallSignalHandlers();

}  // namespace Host
