// Internal interface shared by the parts of the host platform: how the
// program runs (console or headless), the checkpoint that every waiting or
// time-reading platform call passes, and the start-up steps that main()
// takes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace Host {

enum class Mode {
    kHeadless,  // no terminal handling (the unit tests run so too)
    kConsole,   // the local screen and keyboard are the terminal, via ncurses
};

Mode CurrentMode();
void SetMode(Mode mode);

// The checkpoint: where the door, which runs as the main thread's own code,
// gives the host its turn, as a vCPU that exits to QEMU's main loop does.
// Called by the platform calls where the door waits or reads the time
// (keyboard, time of day, ticks, pauses, idle calls): ends the program
// through ProgramEnd(0) when a termination signal came in, lets the main
// loop iterate once the coarse clock moved on (main_loop.h), delivers
// pending interrupts, serves the sysop's console and repaints the terminal.
void Checkpoint();

// The end-of-signal part of Checkpoint alone, for the port reads of the
// door's send and wait loops: ends the program when a termination signal
// came in (not inside an interrupt body). Once the
// shutdown after a signal has run for kSignalShutdownMs, the next call ends
// the process without the rest of it, so that no wait of the shutdown (a
// caller who holds the output, a line that takes nothing) keeps the door.
constexpr uint32_t kSignalShutdownMs = 500;
void EndOnSignal();
// True while the program ends on a termination signal.
bool EndingOnSignal();

// A start-up fault of the machine itself (such as a port without a line):
// ends the program through ProgramEnd(1), and the message goes to standard
// error after the terminal is given back.
[[noreturn]] void StartFault(const std::string& message);
// The message of the fault that ended the program (a start-up fault, or
// one the door reported through ReportFault), "" when there was none.
const std::string& StartFaultMessage();
// The warnings the door reported (ReportWarning), in their order.
const std::vector<std::string>& Warnings();
// No signal taken and no start-up fault, as when the machine is switched on.
void ResetProgramEnd();

void SetArguments(const std::vector<std::string>& arguments);

// The words of text, split at any of blanks (a command tail's blanks and
// tabs unless told otherwise).
std::vector<std::string> Words(const std::string& text, const char* blanks = " \t");
// SIGTERM, SIGHUP and SIGINT end the program at the next checkpoint; SIGPIPE
// is ignored so that a closed connection shows as a failed write.
void InstallSignalHandlers();

}  // namespace Host
