// The board's main loop: what the host knows of when the door waits for
// input, when the host's descriptors are served, and what the idle wait
// watches. As in QEMU, the device models (uart16550.h) never decide when
// bytes move: the lines behind them (in QEMU's words, the character
// backends) read and write their descriptors when the main loop runs. The
// door's own calls into the platform drive the loop, on the main thread:
//
// - An iteration (Iterate, IterateIfClockMoved) comes with every idle wait
//   and at a checkpoint (host.h) that finds the coarse clock moved on since
//   the last one. Each registered handler hears of it, and the lines read
//   and write their descriptors at their next poll; between two iterations
//   a port access costs no system call and no clock read, and the door's
//   time reads and waits bound how late a descriptor is served.
// - The door waits for input (DoorWaitsForInput) at every idle wait, and
//   when it polls the keyboard kPollsOfAWait times in a row, finding no key
//   and doing nothing else between the polls (a loop that polls the
//   keyboard and the receive ring and finds both empty). Each handler hears
//   of it: a line then may hand over its caller's next key.
// - The idle wait (IdleWait) is one ppoll(2) on a poll set: each handler
//   adds its file descriptors with the events it wants now and may bound the
//   sleep, the process sleeps until one of them is ready or until the next
//   change of the clock that the door can see (clock.h IdleTimeoutNs), and
//   then each handler serves what came.
//
// What registers: each COM port's line (the board), the keyboard's input
// (keyboard.cpp), and the sysop's console with its listening socket, its
// watchers and a shell's terminal (console_server.cpp).
#pragma once

#include <poll.h>
#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace Host {

class MainLoop {
  public:
    // The poll set of one idle wait: the descriptors with the events wanted,
    // and the longest the sleep may last.
    class PollSet {
      public:
        explicit PollSet(int64_t timeoutNs) : timeoutNs_(timeoutNs) {}
        // Adds a descriptor; its place, for Revents after the sleep.
        size_t Add(int fd, short events) {
            fds_.push_back({fd, events, 0});
            return fds_.size() - 1;
        }
        short Revents(size_t at) const { return fds_[at].revents; }
        // The sleep lasts ns at most; 0 ends it at once.
        void Bound(int64_t ns) {
            if (ns < timeoutNs_) timeoutNs_ = ns;
        }
        std::vector<pollfd>& Fds() { return fds_; }
        int64_t TimeoutNs() const { return timeoutNs_; }

      private:
        std::vector<pollfd> fds_;
        int64_t timeoutNs_;
    };

    // One thing the main loop watches: in QEMU's words a file descriptor
    // handler (a source in glib's main loop).
    class Handler {
      public:
        virtual ~Handler() = default;
        // An iteration: the handler's descriptors are due to be served.
        virtual void Iterated() {}
        // The door waits for input.
        virtual void DoorWaitsForInput() {}
        // Before the idle wait's sleep: the descriptors to watch, with the
        // events wanted now, and a bound of the sleep (0 when something is
        // ready already).
        virtual void BeforeSleep(PollSet& set) { (void)set; }
        // After the sleep, with the poll set as ppoll(2) left it.
        virtual void AfterSleep(const PollSet& set) { (void)set; }
    };

    MainLoop() = default;
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // The handlers hear of the loop's events in the order they registered.
    // A handler that is registered already, or is not, is left as it is.
    void Register(Handler& handler);
    void Unregister(Handler& handler);

    // An iteration now; IterateIfClockMoved only when the coarse clock has
    // moved on since the last one. Iterations counts them.
    void Iterate();
    void IterateIfClockMoved();
    int Iterations() const { return iterations_; }

    // The door waits for input, as the main loop sees it: an idle wait, or
    // the keyboard polled over and over with nothing else done between the
    // polls. KeyboardFoundNoKey counts a poll that found none; DoorActed
    // ends the count: a port access, a time read, a software interrupt, a
    // key.
    void KeyboardFoundNoKey();
    void DoorActed() { emptyKeyboardPolls_ = 0; }
    void DoorWaitsForInput();

    // The idle wait behind the time-slice release and the halt: an
    // iteration, in which the door waits for input, then the sleep on the
    // poll set (see above).
    void IdleWait();

  private:
    std::vector<Handler*> handlers_;
    int iterations_ = 0;
    // The coarse clock at the last iteration.
    int64_t iteratedAtNs_ = -1;
    // Keyboard polls in a row that found no key, with nothing else done
    // between.
    int emptyKeyboardPolls_ = 0;
};

}  // namespace Host
