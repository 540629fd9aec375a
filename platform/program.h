// Program start and end.
//
// The platform's entry code sets the machine up and calls ProgramMain, which
// the door program defines. Every end of the program goes through
// ProgramEnd: the registered exit procedure runs exactly once, and the exit
// code reaches the operating system.
#pragma once

#include <stdint.h>

using ExitProcedure = void (*)();

// The door program; returning from it ends the program with exit code 0.
void ProgramMain();

// Called by the platform's entry code once the machine is set up: readies the
// text window, runs ProgramMain and ends the program.
[[noreturn]] void ProgramStart();

// Registers the one exit procedure; null unregisters it.
void SetExitProcedure(ExitProcedure procedure);

// Runs the exit procedure (once, whoever calls first) and ends the program.
[[noreturn]] void ProgramEnd(uint8_t code);
// The exit code the program is ending with, for the exit procedure; 0 until
// ProgramEnd is called.
uint8_t ProgramExitCode();

// A run-time error: the program ends with the error number as its exit code,
// through the same exit path.
[[noreturn]] void RunError(uint8_t number);

// Run-time error numbers for faults the platform catches itself.
namespace RunErrorNumber {
constexpr uint8_t kDivideByZero = 200;
}  // namespace RunErrorNumber
