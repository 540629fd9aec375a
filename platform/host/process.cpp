// The Linux program's surroundings of the emulated PC: the process, its
// terminal or standard input, and the system clock.
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "platform/host/board.h"
#include "platform/host/clock.h"
#include "platform/host/console.h"
#include "platform/host/console_server.h"
#include "platform/host/cp437.h"
#include "platform/host/host.h"
#include "platform/host/line_backends.h"
#include "platform/host/surroundings.h"
#include "platform/host/video.h"

namespace {

bool standardInputEnded = false;
// The main loop's iteration at the keyboard's last read.
int keyboardIterations = -1;

// Headless input: whatever standard input holds, waiting up to timeoutMs for
// the first byte. End of input and read errors end the input for good, and
// standard input that is the caller's line holds no keys at all.
void ReadStandardInput(std::vector<uint8_t>& bytes, int timeoutMs) {
    if (Host::StandardIoIsLine()) standardInputEnded = true;
    if (standardInputEnded) return;
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    if (poll(&waiting, 1, timeoutMs) <= 0) return;
    uint8_t buffer[4096];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
        bytes.insert(bytes.end(), buffer, buffer + n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        standardInputEnded = true;
    }
}

void WriteVideoDump() {
    const char* path = getenv("KESTOR_VIDEO_DUMP");
    if (path == nullptr || *path == '\0') return;
    FILE* file = fopen(path, "wb");
    if (file == nullptr) return;
    fwrite(Host::VideoBytes(Host::ActiveVideoSegment()), 1, Host::kVideoBytes, file);
    fclose(file);
}

// What the door left on the local screen stays readable in the terminal.
void PrintScreen() {
    std::string text = Host::ScreenText(Host::VideoBytes(Host::ActiveVideoSegment()),
                                        Host::MonoMode(), isatty(STDOUT_FILENO) != 0);
    fwrite(text.data(), 1, text.size(), stdout);
}

bool Console() {
    return Host::CurrentMode() == Host::Mode::kConsole;
}

// How the door ended, in the words its watchers see last.
std::string HowItEnded(uint8_t code) {
    std::string how = "The door ended with exit code " + std::to_string(code);
    if (Host::EndingOnSignal()) how += ", on a signal";
    if (!Host::StartFaultMessage().empty()) how += ": " + Host::StartFaultMessage();
    return how + ".";
}

// Where standard error is the caller's terminal (a board that runs the door
// on a pseudo-terminal), a word about the console would reach the caller.
void TellSysop(const std::string& message) {
    if (Host::StandardIoIsLine() && isatty(STDERR_FILENO)) return;
    fprintf(stderr, "kestor: %s\n", message.c_str());
}

}  // namespace

namespace Host {

// The lines send what they still hold, the terminal is given back, and a
// start-up fault's message follows it on standard error.
void EndProcess(uint8_t code) {
    TheBoard().DrainLines();
    ConsoleServerEnd(HowItEnded(code));
    ConsoleStop();
    for (const std::string& warning : Warnings()) fprintf(stderr, "kestor: %s\n", warning.c_str());
    if (!StartFaultMessage().empty()) fprintf(stderr, "kestor: %s\n", StartFaultMessage().c_str());
    WriteVideoDump();
    if (!StandardIoIsLine()) PrintScreen();
    fflush(stdout);
    _exit(code);
}

// Without a wait the terminal or standard input is read once an iteration
// of the board's main loop (every idle wait is one), so that a door that polls the keyboard without
// pause (a chat taking a caller's paste) costs no system call a poll.
void ReadKeyboardInput(std::vector<uint8_t>& bytes, int timeoutMs) {
    int iterations = TheBoard().Loop().Iterations();
    if (timeoutMs == 0 && iterations == keyboardIterations) return;
    keyboardIterations = iterations;
    if (Console()) {
        ConsoleReadInput(bytes, timeoutMs);
    } else {
        ReadStandardInput(bytes, timeoutMs);
    }
}

int KeyboardDescriptor() {
    bool reads = Console() || (!standardInputEnded && !StandardIoIsLine());
    return reads ? STDIN_FILENO : -1;
}

bool KeyboardInputEnded() {
    return !Console() && standardInputEnded;
}

void NoKeyWaiting() {}

void OfferConsole(int node) {
    std::string directory = ConsoleDirectory();
    if (directory.empty() || ConsoleServing()) return;
    std::string error;
    if (!ConsoleServerStart(directory, node, error)) {
        TellSysop("no console for this run: " + error);
    }
}

void SoundBeep() {
    if (Console()) ConsoleBeep();
}

int64_t TimeOfDayNs() {
    return SystemTimeOfDayNs(CoarseNanoseconds());
}

int64_t TimeOfDayNsAtCheckpoint() {
    return SystemTimeOfDayNs(LastCoarseReading());
}

uint64_t MachineNanoseconds() {
    return static_cast<uint64_t>(MonotonicNanoseconds());
}

int64_t ClockLagNs() {
    return CoarseStepNs();
}

void Pause(uint16_t milliseconds) {
    SystemPause(milliseconds);
}

void SleepUntilInput(std::vector<pollfd>& fds, int64_t ns) {
    if (Console()) ConsolePaint();
    timespec timeout{static_cast<time_t>(ns / kNsPerSecond), static_cast<long>(ns % kNsPerSecond)};
    ppoll(fds.data(), fds.size(), &timeout, nullptr);
}

void AtDeliveryPoint() {}

bool AnswerSoftwareInterrupt(uint8_t, Registers&) {
    return false;
}

void NotePortAccess(uint16_t, uint8_t, bool) {}

void NotePortWrites(uint16_t, const uint8_t*, size_t) {}

void NoteIdleCall(IdleCall) {}

}  // namespace Host
