#include "platform/program.h"

#include "platform/services.h"
#include "platform/textwin.h"

static ExitProcedure exitProcedure = nullptr;
static uint8_t exitCode = 0;

void SetExitProcedure(ExitProcedure procedure) {
    exitProcedure = procedure;
}

// The procedure is taken out before it runs, so an end of the program from
// inside it (a fault during shutdown) does not run it a second time.
void ProgramEnd(uint8_t code) {
    exitCode = code;
    ExitProcedure procedure = exitProcedure;
    exitProcedure = nullptr;
    if (procedure != nullptr) procedure();
    PlatformExit(code);
}

uint8_t ProgramExitCode() {
    return exitCode;
}

void RunError(uint8_t number) {
    ProgramEnd(number);
}

void ProgramStart() {
    TextInit();
    ProgramMain();
    ProgramEnd(0);
}
