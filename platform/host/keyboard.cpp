// The local keyboard and speaker.
#include "platform/host/keyboard.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <deque>
#include <vector>

#include "platform/host/console.h"
#include "platform/host/host.h"
#include "platform/host/keys.h"
#include "platform/host/line_backends.h"
#include "platform/host/machine.h"
#include "platform/program.h"
#include "platform/services.h"

namespace {

// How long the rest of a started escape or UTF-8 sequence may take to come.
constexpr int kSequenceWaitMs = 25;

std::deque<uint8_t> keys;
std::vector<uint8_t> undecoded;
bool standardInputEnded = false;
int beeps = 0;
std::function<void()> idleHook;

// Headless input: whatever standard input holds, waiting up to timeoutMs for
// the first byte. End of input and read errors end the input for good, and
// standard input that is the caller's line holds no keys at all.
void ReadStandardInput(int timeoutMs) {
    if (Host::StandardIoIsLine()) standardInputEnded = true;
    if (standardInputEnded) return;
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    if (poll(&waiting, 1, timeoutMs) <= 0) return;
    uint8_t buffer[4096];
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
        undecoded.insert(undecoded.end(), buffer, buffer + n);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        standardInputEnded = true;
    }
}

void ReadInput(int timeoutMs) {
    if (Host::CurrentMode() == Host::Mode::kConsole) {
        Host::ConsoleReadInput(undecoded, timeoutMs);
    } else if (Host::CurrentMode() == Host::Mode::kHeadless) {
        ReadStandardInput(timeoutMs);
    }
}

// Takes in new input and decodes it into keystrokes. A sequence that has
// started but not ended gets a short wait for its rest before it is decoded
// as far as it goes.
void Pump(int timeoutMs) {
    ReadInput(timeoutMs);
    std::vector<uint8_t> decoded;
    size_t at = 0;
    while (at < undecoded.size()) {
        size_t used =
            Host::DecodeKey(&undecoded[at], undecoded.size() - at, standardInputEnded, decoded);
        if (used == 0) {
            size_t before = undecoded.size();
            ReadInput(kSequenceWaitMs);
            if (undecoded.size() != before) continue;
            used = Host::DecodeKey(&undecoded[at], undecoded.size() - at, true, decoded);
        }
        at += used;
    }
    undecoded.erase(undecoded.begin(), undecoded.begin() + static_cast<ptrdiff_t>(at));
    keys.insert(keys.end(), decoded.begin(), decoded.end());
}

// The descriptor whose input brings keystrokes, for the idle wait.
int KeyboardDescriptor() {
    bool reads = Host::CurrentMode() == Host::Mode::kConsole ||
                 (Host::CurrentMode() == Host::Mode::kHeadless && !standardInputEnded &&
                  !Host::StandardIoIsLine());
    return reads ? STDIN_FILENO : -1;
}

const bool keyboardWakes = (Host::AddWakeSource(KeyboardDescriptor), true);

// No keystroke will ever come: the test script or standard input is used up.
bool InputUsedUp() {
    switch (Host::CurrentMode()) {
        case Host::Mode::kTest:
            return true;
        case Host::Mode::kHeadless:
            return standardInputEnded && undecoded.empty();
        case Host::Mode::kConsole:
            break;
    }
    return false;
}

void RunIdleHook() {
    if (Host::CurrentMode() == Host::Mode::kTest && idleHook) idleHook();
}

}  // namespace

namespace Host {

void PushKeys(const std::string& text) {
    keys.insert(keys.end(), text.begin(), text.end());
}

size_t PendingKeys() {
    return keys.size();
}

void ResetKeyboard() {
    keys.clear();
    undecoded.clear();
    standardInputEnded = false;
    beeps = 0;
    idleHook = nullptr;
}

int BeepCount() {
    return beeps;
}

void SetIdleHook(std::function<void()> hook) {
    idleHook = std::move(hook);
}

}  // namespace Host

bool KeyPressed() {
    Host::Checkpoint();
    Pump(0);
    if (keys.empty()) RunIdleHook();
    return !keys.empty();
}

// Between two looks the board's idle wait sleeps until input or the next
// tick. When no key can come any more the program ends through
// ProgramEnd(0), so that a scripted run never hangs.
uint8_t ReadKey() {
    for (;;) {
        Host::Checkpoint();
        Pump(0);
        if (keys.empty()) RunIdleHook();
        if (!keys.empty()) {
            uint8_t key = keys.front();
            keys.pop_front();
            return key;
        }
        if (InputUsedUp()) ProgramEnd(0);
        Host::IdleWait();
    }
}

void Beep() {
    ++beeps;
    if (Host::CurrentMode() == Host::Mode::kConsole) Host::ConsoleBeep();
}
