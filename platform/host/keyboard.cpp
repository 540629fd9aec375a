// The local keyboard: keystrokes decoded from the input of the surroundings
// (surroundings.h), and the speaker.
#include "platform/host/keyboard.h"

#include <poll.h>

#include <deque>
#include <vector>

#include "platform/host/board.h"
#include "platform/host/console_server.h"
#include "platform/host/host.h"
#include "platform/host/keys.h"
#include "platform/host/surroundings.h"
#include "platform/program.h"
#include "platform/services.h"

namespace {

// How long the rest of a started escape or UTF-8 sequence may take to come.
constexpr int kSequenceWaitMs = 25;

std::deque<uint8_t> keys;
// Who typed each key of keys: 0 the keyboard, else a watcher's number.
std::deque<int> sources;
int lastSource = 0;
std::vector<uint8_t> undecoded;

void Enter(int source, const uint8_t* bytes, size_t count) {
    keys.insert(keys.end(), bytes, bytes + count);
    sources.insert(sources.end(), count, source);
}

// Keys from the front up to at, and who typed them, leave the queue.
void Drop(size_t at) {
    keys.erase(keys.begin(), keys.begin() + static_cast<ptrdiff_t>(at));
    sources.erase(sources.begin(), sources.begin() + static_cast<ptrdiff_t>(at));
}

// Takes in new input and decodes it into keystrokes. A sequence that has
// started but not ended gets a short wait for its rest before it is decoded
// as far as it goes.
void Pump(int timeoutMs) {
    Host::ReadKeyboardInput(undecoded, timeoutMs);
    if (undecoded.empty()) return;
    std::vector<uint8_t> decoded;
    size_t at = 0;
    while (at < undecoded.size()) {
        size_t used = Host::DecodeKey(&undecoded[at], undecoded.size() - at,
                                      Host::KeyboardInputEnded(), decoded);
        if (used == 0) {
            size_t before = undecoded.size();
            Host::ReadKeyboardInput(undecoded, kSequenceWaitMs);
            if (undecoded.size() != before) continue;
            used = Host::DecodeKey(&undecoded[at], undecoded.size() - at, true, decoded);
        }
        at += used;
    }
    undecoded.erase(undecoded.begin(), undecoded.begin() + static_cast<ptrdiff_t>(at));
    Enter(0, decoded.data(), decoded.size());
}

// A look for keys: what has come is decoded, and the main loop and the
// surroundings hear of a look that found none.
void LookForKeys() {
    Host::Checkpoint();
    Pump(0);
    if (!keys.empty()) {
        Host::TheBoard().DoorActed();
        return;
    }
    Host::TheBoard().Loop().KeyboardFoundNoKey();
    Host::NoKeyWaiting();
}

// The keyboard's input as the main loop watches it.
class KeyboardInput final : public Host::MainLoop::Handler {
  public:
    void BeforeSleep(Host::MainLoop::PollSet& set) override {
        int fd = Host::KeyboardDescriptor();
        watching_ = fd >= 0;
        if (watching_) at_ = set.Add(fd, POLLIN);
    }
    void AfterSleep(const Host::MainLoop::PollSet& set) override {
        if (watching_ && set.Revents(at_) != 0) Pump(0);
    }

  private:
    bool watching_ = false;
    size_t at_ = 0;
};

KeyboardInput keyboardInput;

}  // namespace

namespace Host {

void PushKeys(const std::string& text) {
    Enter(0, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void PushKeysFrom(int source, const std::string& text) {
    size_t count = 0;
    while (count < text.size()) count += text[count] == '\0' ? 2 : 1;
    if (count > text.size()) count -= 2;
    Enter(source, reinterpret_cast<const uint8_t*>(text.data()), count);
}

int LastKeySource() {
    return lastSource;
}

size_t PendingKeys() {
    return keys.size();
}

void ResetKeyboard() {
    keys.clear();
    sources.clear();
    lastSource = 0;
    undecoded.clear();
    TheBoard().Loop().Register(keyboardInput);
}

}  // namespace Host

bool KeyPressed() {
    LookForKeys();
    return !keys.empty();
}

// Between two looks for keys the board's idle wait sleeps until input or
// the next tick. When no key can come any more the program ends through
// ProgramEnd(0), so that a run on a script or a file never hangs.
uint8_t ReadKey() {
    for (;;) {
        LookForKeys();
        if (!keys.empty()) {
            uint8_t key = keys.front();
            lastSource = sources.front();
            Drop(1);
            return key;
        }
        if (Host::KeyboardInputEnded() && undecoded.empty()) ProgramEnd(0);
        Host::TheBoard().Loop().IdleWait();
    }
}

// Walks the queue key by key (an extended key is two bytes).
bool TakeWaitingKey(uint8_t scanCode) {
    LookForKeys();
    for (size_t at = 0; at < keys.size(); ++at) {
        if (keys[at] != 0 || at + 1 == keys.size()) continue;
        ++at;
        if (keys[at] == scanCode) {
            lastSource = sources[at];
            Drop(at + 1);
            return true;
        }
    }
    return false;
}

void Beep() {
    Host::ConsoleServerBeep();
    Host::SoundBeep();
}
