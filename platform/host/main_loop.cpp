// The board's main loop (main_loop.h): its iterations, the door's wait for
// input, and the idle wait's sleep on the registered handlers' poll set.
#include "platform/host/main_loop.h"

#include <algorithm>

#include "platform/host/clock.h"
#include "platform/host/surroundings.h"

namespace {

// So many keyboard polls in a row that find no key show a loop that polls
// the keyboard and the receive ring alone: the key wait reads the time
// between its polls, and the two polls of a key wait that ends on a
// received byte are fewer.
constexpr int kPollsOfAWait = 3;

}  // namespace

namespace Host {

void MainLoop::Register(Handler& handler) {
    if (std::find(handlers_.begin(), handlers_.end(), &handler) == handlers_.end()) {
        handlers_.push_back(&handler);
    }
}

void MainLoop::Unregister(Handler& handler) {
    handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), &handler), handlers_.end());
}

// The handlers are walked by place, so that one may register or unregister
// another on the way.
void MainLoop::Iterate() {
    ++iterations_;
    for (size_t at = 0; at < handlers_.size(); ++at) handlers_[at]->Iterated();
}

void MainLoop::IterateIfClockMoved() {
    int64_t now = CoarseNanoseconds();
    if (now == iteratedAtNs_) return;
    iteratedAtNs_ = now;
    Iterate();
}

void MainLoop::KeyboardFoundNoKey() {
    if (++emptyKeyboardPolls_ < kPollsOfAWait) return;
    emptyKeyboardPolls_ = 0;
    DoorWaitsForInput();
}

void MainLoop::DoorWaitsForInput() {
    for (size_t at = 0; at < handlers_.size(); ++at) handlers_[at]->DoorWaitsForInput();
}

// Every idle wait is the door's wait for input, so the lines may hand over
// the next key, and a line that holds one already ends the sleep at once.
// The sleep lasts at most until the next change of the clock that the door
// can see, and a little longer, so that the door finds the change when it
// wakes.
void MainLoop::IdleWait() {
    Iterate();
    DoorWaitsForInput();
    PollSet set(IdleTimeoutNs() + ClockLagNs());
    for (size_t at = 0; at < handlers_.size(); ++at) handlers_[at]->BeforeSleep(set);
    SleepUntilInput(set.Fds(), set.TimeoutNs());
    for (size_t at = 0; at < handlers_.size(); ++at) handlers_[at]->AfterSleep(set);
}

}  // namespace Host
