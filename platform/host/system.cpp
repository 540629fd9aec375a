// The host program's run: its mode, arguments, environment, signals, child
// programs and the end of the process.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/host/board.h"
#include "platform/host/clock.h"
#include "platform/host/console.h"
#include "platform/host/console_server.h"
#include "platform/host/cp437.h"
#include "platform/host/files.h"
#include "platform/host/host.h"
#include "platform/host/line_backends.h"
#include "platform/host/surroundings.h"
#include "platform/program.h"
#include "platform/services.h"

namespace {

Host::Mode mode = Host::Mode::kHeadless;
// The main loop's iteration at the terminal's last paint at a checkpoint.
int paintedIterations = -1;
std::vector<std::string> arguments;
// The termination signal that came in, 0 for none.
volatile sig_atomic_t endRequested = 0;
bool endingOnSignal = false;
uint32_t signalShutdownStart = 0;
std::string startFault;
// Whether startFault is the platform's own (StartFault), not the door's.
bool faultIsPlatforms = false;
std::vector<std::string> warnings;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGINT};
// How often the machine is serviced while a child program runs.
constexpr int kChildPollMs = 10;
// How long a child program may take to end once the door has passed a
// termination signal on to it; then its process group is killed.
constexpr int64_t kChildEndNs = 500 * Host::kNsPerMs;
// How long the door waits for a killed child to be gone.
constexpr int64_t kChildKilledNs = 200 * Host::kNsPerMs;
// The descriptors a child program gets: standard input, output and error.
constexpr int kFirstUnsharedFd = 3;

std::string ToString(StrRef text) {
    return std::string(text.text, text.len);
}

StrRef RefTo(const std::string& text) {
    return StrRef(text.data(), static_cast<uint8_t>(text.size() > 255 ? 255 : text.size()));
}

void RequestEnd(int signal) {
    endRequested = signal;
}

// The host path of a program: a name that starts with a slash is taken as a
// host path (as COMSPEC falls back to SHELL), any other through the drives.
uint16_t ProgramPath(const std::string& name, std::string& path) {
    if (name.empty()) return DosError::kFileNotFound;
    if (name[0] == '/') {
        path = name;
        return DosError::kNone;
    }
    return Host::MapDosPath(name, path);
}

// The pseudo-terminal of a shell that runs on a watcher's terminal: the
// master side for the console, the slave's name for the child, and the
// watcher's terminal type.
struct ShellTerminal {
    int watcher = -1;
    int master = -1;
    std::string slave;
    std::string term;
};

bool OpenShellTerminal(int watcher, ShellTerminal& tty) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    const char* slave = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
    if (slave == nullptr) {
        close(master);
        return false;
    }
    winsize size{};
    Host::ConsoleWatcherTerminal(watcher, size.ws_row, size.ws_col, tty.term);
    if (size.ws_row != 0 && size.ws_col != 0) ioctl(master, TIOCSWINSZ, &size);
    tty.watcher = watcher;
    tty.master = master;
    tty.slave = slave;
    return true;
}

// The child's side on a watcher's pseudo-terminal: a session of its own
// whose controlling terminal that is, on standard input, output and error.
void TakeShellTerminal(const ShellTerminal& tty, int reportFd) {
    setsid();
    int fd = open(tty.slave.c_str(), O_RDWR);
    if (fd < 0) {
        int error = errno;
        ssize_t ignored = write(reportFd, &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    ioctl(fd, TIOCSCTTY, 0);
    for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) dup2(fd, standard);
    if (fd > STDERR_FILENO) close(fd);
    if (!tty.term.empty()) setenv("TERM", tty.term.c_str(), 1);
}

// Whether the child gets the terminal: the door takes its keys from a
// terminal on standard input, whose foreground is the door's process group.
bool TerminalForChild() {
    return Host::KeyboardDescriptor() == STDIN_FILENO && isatty(STDIN_FILENO) &&
           tcgetpgrp(STDIN_FILENO) == getpgrp();
}

// Puts a process group in the terminal's foreground; a process outside it
// would be stopped by SIGTTOU for asking.
void GiveTerminal(pid_t group) {
    struct sigaction ignore {
    }, saved;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGTTOU, &ignore, &saved);
    tcsetpgrp(STDIN_FILENO, group);
    sigaction(SIGTTOU, &saved, nullptr);
}

// Every descriptor above standard error is closed at the exec, whatever the
// board left open without close-on-exec: the caller's socket, the board's
// own files. The close waits for the exec, so that a failed one can still
// be reported on its pipe.
void CloseOnExecAboveStandardError() {
    if (close_range(kFirstUnsharedFd, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
    DIR* fds = opendir("/proc/self/fd");
    if (fds != nullptr) {
        while (dirent* entry = readdir(fds)) {
            int fd = atoi(entry->d_name);
            if (fd >= kFirstUnsharedFd && fd != dirfd(fds)) fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        closedir(fds);
        return;
    }
    long most = sysconf(_SC_OPEN_MAX);
    for (int fd = kFirstUnsharedFd; fd < most; ++fd) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// The child's side of RunProgram. It runs in a process group of its own,
// which the door can signal as a whole, and in the terminal's foreground
// when it gets the terminal, so that the sysop's Ctrl+C and Ctrl+\ reach
// the shell alone; on a watcher's pseudo-terminal it is a session of its
// own with that terminal as its standard input, output and error. It reads
// standard input where the door takes its keys from there (the terminal, or
// headless the door's standard input), else nothing; a caller must never
// reach the sysop's shell, so where standard output is the caller's line
// the child writes to standard error. Every other descriptor of the process
// is closed at the exec.
[[noreturn]] void ExecChild(const std::string& path, const std::vector<std::string>& words,
                            bool terminal, const ShellTerminal* tty, int reportFd) {
    signal(SIGQUIT, SIG_DFL);
    if (tty != nullptr) {
        TakeShellTerminal(*tty, reportFd);
    } else {
        setpgid(0, 0);
        if (terminal) GiveTerminal(getpid());
        if (Host::KeyboardDescriptor() != STDIN_FILENO) {
            int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (null >= 0) dup2(null, STDIN_FILENO);
        }
        if (Host::StandardIoIsLine()) dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    CloseOnExecAboveStandardError();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    int error = errno;
    ssize_t ignored = write(reportFd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// The child's process group is killed, and the child (unless it was
// waited for already) waited for a short while, so that no process of the
// door outlives it.
void KillChild(pid_t child, bool reaped) {
    kill(-child, SIGKILL);
    int64_t giveUpNs = Host::MonotonicNanoseconds() + kChildKilledNs;
    while (!reaped && waitpid(child, nullptr, WNOHANG) == 0 &&
           Host::MonotonicNanoseconds() < giveUpNs) {
        poll(nullptr, 0, 1);
    }
}

// While the child runs the emulated PC goes on as a real one does under a
// DOS program: the lines answer telnet and pass flow control, and keep the
// caller's keys for the door's next wait. A termination signal to the door
// goes on to the child's process group; the wait ends when the child has
// ended (and after a signal the whole group), or half a second after the
// signal, when what is left of the group is killed.
void WaitForChild(pid_t child) {
    int64_t giveUpNs = -1;
    bool reaped = false;
    for (;;) {
        if (!reaped) {
            pid_t done = waitpid(child, nullptr, WNOHANG);
            reaped = done == child || (done < 0 && errno != EINTR);
        }
        if (reaped && (giveUpNs < 0 || kill(-child, 0) != 0)) return;
        if (endRequested != 0 && giveUpNs < 0) {
            kill(-child, endRequested);
            giveUpNs = Host::MonotonicNanoseconds() + kChildEndNs;
        }
        if (giveUpNs >= 0 && Host::MonotonicNanoseconds() >= giveUpNs) {
            KillChild(child, reaped);
            return;
        }
        Host::TheBoard().Loop().IterateIfClockMoved();
        Host::TheBoard().Service();
        Host::ConsoleServerWait(kChildPollMs);
    }
}

// Starts the program and waits for it; the errno of a failed start, else 0.
// On a watcher's pseudo-terminal the console relays it while it runs.
int RunChild(const std::string& path, const std::vector<std::string>& words,
             const ShellTerminal* tty) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return errno;
    fflush(stdout);
    bool terminal = tty == nullptr && TerminalForChild();
    pid_t child = fork();
    if (child == 0) ExecChild(path, words, terminal, tty, report[1]);
    close(report[1]);
    int error = child < 0 ? errno : 0;
    if (tty != nullptr) {
        if (child > 0) {
            Host::ConsoleShellBegin(tty->watcher, tty->master);
        } else {
            close(tty->master);
        }
    }
    if (child > 0) {
        if (tty == nullptr) setpgid(child, child);
        if (terminal) GiveTerminal(child);
        ssize_t n;
        while ((n = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        if (n != sizeof error) error = 0;
        WaitForChild(child);
        if (terminal) GiveTerminal(getpgrp());
        if (tty != nullptr) Host::ConsoleShellEnd();
    }
    close(report[0]);
    return error;
}

}  // namespace

namespace Host {

std::vector<std::string> Words(const std::string& text, const char* blanks) {
    std::vector<std::string> words;
    size_t at = 0;
    while ((at = text.find_first_not_of(blanks, at)) != std::string::npos) {
        size_t end = text.find_first_of(blanks, at);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(at, end - at));
        at = end;
    }
    return words;
}

Mode CurrentMode() {
    return mode;
}

void SetMode(Mode newMode) {
    mode = newMode;
}

// The shutdown's time is measured on the clock the door reads (the virtual
// one under the tests), across midnight too.
void EndOnSignal() {
    if (TheBoard().InInterrupt() || (!endRequested && !endingOnSignal)) return;
    uint32_t now = MillisecondsSinceMidnight();
    if (endingOnSignal) {
        uint32_t spent = (now + kMillisecondsPerDay - signalShutdownStart) % kMillisecondsPerDay;
        if (spent >= kSignalShutdownMs) PlatformExit(0);
        return;
    }
    if (!endRequested) return;
    endRequested = 0;
    endingOnSignal = true;
    signalShutdownStart = now;
    ProgramEnd(0);
}

bool EndingOnSignal() {
    return endingOnSignal;
}

void StartFault(const std::string& message) {
    startFault = message;
    faultIsPlatforms = true;
    ProgramEnd(1);
}

const std::string& StartFaultMessage() {
    return startFault;
}

void ResetProgramEnd() {
    endRequested = 0;
    endingOnSignal = false;
    startFault.clear();
    faultIsPlatforms = false;
    warnings.clear();
}

const std::vector<std::string>& Warnings() {
    return warnings;
}

// The terminal is painted once an iteration of the main loop, as the
// watchers are served: a door that writes to the screen key after key (a
// chat with a caller who pastes) costs a paint a clock change, not one a
// key. The board's sleep paints
// first too (SleepUntilInput), so what the door showed last is in view
// while it waits.
void Checkpoint() {
    EndOnSignal();
    TheBoard().Loop().IterateIfClockMoved();
    TheBoard().Service();
    ConsoleServerCheckpoint();
    if (mode == Mode::kConsole && TheBoard().Loop().Iterations() != paintedIterations) {
        paintedIterations = TheBoard().Loop().Iterations();
        ConsolePaint();
    }
}

void SetArguments(const std::vector<std::string>& newArguments) {
    arguments = newArguments;
}

// Without SA_RESTART a blocking call returns at the signal, so the end comes
// at once.
void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = RequestEnd;
    sigemptyset(&action.sa_mask);
    for (int signal : kEndSignals) sigaction(signal, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace Host

int ArgCount() {
    return static_cast<int>(arguments.size());
}

StrRef ArgText(int n) {
    if (n < 1 || n > ArgCount()) return StrRef();
    return RefTo(arguments[n - 1]);
}

// The arguments are words of their own on Linux: they are joined by one
// blank each.
StrRef ArgTail(int n) {
    static std::string tail;
    tail.clear();
    for (int i = n; i >= 1 && i <= ArgCount(); ++i) {
        if (i > n) tail += ' ';
        tail += arguments[i - 1];
    }
    return RefTo(tail);
}

// The message begins with the PC's square and a blank, which stay on the
// local screen; the rest is shown in the terminal's character set.
void ReportFault(StrRef text) {
    constexpr char kSquare = '\xfe';
    std::string message;
    uint8_t start = text.len >= 2 && text.text[0] == kSquare && text.text[1] == ' ' ? 2 : 0;
    for (uint8_t i = start; i < text.len; ++i) {
        Host::AppendUtf8(message, Host::kCp437Glyphs[static_cast<uint8_t>(text.text[i])]);
    }
    std::string tried = Host::MappedPathNamedIn(ToString(text));
    if (!tried.empty()) message += " (on Linux: " + tried + ")";
    startFault = message;
    faultIsPlatforms = false;
}

StrRef PlatformFault() {
    return faultIsPlatforms ? RefTo(startFault) : StrRef();
}

// Shown as the fault's message is, in the terminal's character set.
void ReportWarning(StrRef text) {
    std::string message;
    for (uint8_t i = 0; i < text.len; ++i) {
        Host::AppendUtf8(message, Host::kCp437Glyphs[static_cast<uint8_t>(text.text[i])]);
    }
    warnings.push_back(message);
}

// The mark of an end on a signal stays, so that the lines' last drain
// (EndProcess) takes the short time of such an end.
void PlatformExit(uint8_t code) {
    Host::EndProcess(code);
}

DosVersionNumber DosVersion() {
    return {5, 0};
}

void GetEnv(StrRef name, String& value) {
    std::string key = ToString(name);
    const char* found = getenv(key.c_str());
    if (found == nullptr && key == "COMSPEC") {
        found = getenv("SHELL");
        if (found == nullptr || *found == '\0') found = "/bin/sh";
    }
    value = RefTo(found != nullptr ? found : "");
}

// The program runs with the tail's words as its arguments while the console
// is handed over. A termination signal during it (SIGINT too: the sysop's
// Ctrl+C goes to the child's group alone) ends the door through its
// shutdown once the child is gone or has had its half second.
uint16_t RunProgram(StrRef path, StrRef commandTail) {
    std::string hostPath;
    uint16_t error = ProgramPath(ToString(path), hostPath);
    if (error != DosError::kNone) return error;
    struct stat info;
    if (stat(hostPath.c_str(), &info) != 0) return DosError::kFileNotFound;
    if (S_ISDIR(info.st_mode) || access(hostPath.c_str(), X_OK) != 0) {
        return DosError::kAccessDenied;
    }

    struct sigaction ignore {
    }, saved;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGQUIT, &ignore, &saved);
    // The sysop who pressed the key from a watcher gets the shell there; the
    // door's own terminal, if it has one, stays the door's.
    ShellTerminal tty;
    int watcher = Host::ConsoleShellWatcher();
    bool onWatcher = watcher >= 0 && OpenShellTerminal(watcher, tty);
    if (!onWatcher) {
        Host::ConsolePaint();
        Host::ConsoleSuspend();
    }
    int startError =
        RunChild(hostPath, Host::Words(ToString(commandTail)), onWatcher ? &tty : nullptr);
    if (!onWatcher) {
        Host::ConsoleResume();
        Host::ConsolePaint();
    }
    sigaction(SIGQUIT, &saved, nullptr);
    Host::EndOnSignal();
    if (startError == 0) return DosError::kNone;
    return startError == ENOENT ? DosError::kFileNotFound : DosError::kAccessDenied;
}
