// The Linux program: the door on the emulated PC. The local screen and
// keyboard are the terminal when standard input and output both are one;
// otherwise the run is headless and standard input holds the keystrokes.
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "door/version.h"
#include "lock/list_check.h"
#include "lock/lock_list.h"
#include "platform/host/board.h"
#include "platform/host/console.h"
#include "platform/host/host.h"
#include "platform/host/line_backends.h"
#include "platform/host/watch.h"
#include "platform/program.h"
#include "usage_text.h"

// The machine is switched on and the signal handlers go in before the serial
// lines are set up, as a listening port waits for its caller there; a caller
// on standard input and output leaves no terminal. The handlers go in again
// after the console start, so that they replace any that ncurses sets.
int main(int argc, char** argv) {
    // --help and --version, as Linux users expect them of any program; the
    // door's own arguments are DOS ones and never begin with "--".
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        fputs(kUsageText, stdout);
        return 0;
    }
    if (argc == 2 && strcmp(argv[1], "--version") == 0) {
        puts("kestor " KESTOR_VERSION);
        return 0;
    }
    if (argc >= 2 && argc <= 3 && strcmp(argv[1], "--watch") == 0) {
        return Host::Watch(argc == 3 ? argv[2] : nullptr);
    }
    if (argc >= 2 && strcmp(argv[1], "--check") == 0) {
        if (argc > 4) {
            fputs(
                "kestor: --check takes a list and a caller's name, in quotes when it has "
                "blanks\n",
                stderr);
            return 1;
        }
        Host::ResetMachine();
        Host::SetArguments({argv + 1, argv + argc});
        uint8_t code = CheckLockList(argc >= 3 ? ArgText(2) : StrRef(kLockListName), ArgText(3),
                                     argc == 4, WriteCheckLine);
        fflush(stdout);
        return code;
    }
    Host::ResetMachine();
    Host::SetArguments({argv + 1, argv + argc});
    Host::InstallSignalHandlers();
    Host::ConfigureLinesFromEnvironment();
    bool terminal = !Host::StandardIoIsLine() && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    Host::SetMode(terminal && Host::ConsoleStart() ? Host::Mode::kConsole : Host::Mode::kHeadless);
    Host::InstallSignalHandlers();
    ProgramStart();
}
