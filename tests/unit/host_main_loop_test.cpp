// The board's main loop: what its handlers hear and in which order, the
// poll set of the idle wait, and when the door waits for input as the door's
// own calls show it.
#include <gtest/gtest.h>
#include <poll.h>

#include <string>

#include "platform/host/board.h"
#include "platform/host/main_loop.h"
#include "platform/host/testing/testing.h"
#include "platform/services.h"

namespace {

using Host::MainLoop;

constexpr int64_t kNsPerMs = 1000 * 1000;

// A handler that writes what it hears into a shared log: its name, then i
// (iterated), w (the door waits for input), b (before the sleep), a (after).
class Probe final : public MainLoop::Handler {
  public:
    Probe(char name, std::string& log) : name_(name), log_(log) {}
    ~Probe() override { Host::TheBoard().Loop().Unregister(*this); }

    void Iterated() override { Note('i'); }
    void DoorWaitsForInput() override { Note('w'); }
    void BeforeSleep(MainLoop::PollSet& set) override {
        Note('b');
        if (fd >= 0) at_ = set.Add(fd, POLLIN);
        if (boundNs >= 0) set.Bound(boundNs);
    }
    void AfterSleep(const MainLoop::PollSet& set) override {
        Note('a');
        if (fd >= 0) revents = set.Revents(at_);
    }

    int fd = -1;
    int64_t boundNs = -1;
    short revents = -1;

  private:
    void Note(char event) {
        log_ += name_;
        log_ += event;
        log_ += ' ';
    }

    char name_;
    std::string& log_;
    size_t at_ = 0;
};

class MainLoopTest : public ::testing::Test {
  protected:
    void SetUp() override { HostTest::Reset(); }
    static MainLoop& Loop() { return Host::TheBoard().Loop(); }
};

// The lines must hear that the door waits before they say what the sleep
// watches: a line that holds a key for the door then ends the sleep at once.
TEST_F(MainLoopTest, TheHandlersHearAnIdleWaitInTheirOrderAndTheDoorsWaitBeforeTheSleep) {
    std::string log;
    Probe a('A', log), b('B', log);
    Loop().Register(a);
    Loop().Register(b);
    Loop().Register(a);  // once is enough
    int iterations = Loop().Iterations();
    Loop().IdleWait();
    EXPECT_EQ("Ai Bi Aw Bw Ab Bb Aa Ba ", log);
    EXPECT_EQ(iterations + 1, Loop().Iterations());

    log.clear();
    Loop().Unregister(a);
    Loop().IdleWait();
    EXPECT_EQ("Bi Bw Bb Ba ", log);
}

// The sleep lasts as long as the nearest bound of any handler allows, and
// a descriptor a handler adds comes back to it after the sleep.
TEST_F(MainLoopTest, TheSleepEndsAtTheNearestBoundOfTheHandlers) {
    std::string log;
    Probe a('A', log), b('B', log);
    Loop().Register(a);
    Loop().Register(b);
    Loop().IdleWait();
    int64_t unbounded = HostTest::LastIdleSleepNs();
    ASSERT_GT(unbounded, 5 * kNsPerMs);

    struct Case {
        const char* name;
        int64_t aNs;
        int64_t bNs;
        int64_t expectedNs;
    };
    const Case cases[] = {
        {"no bound", -1, -1, unbounded},
        {"one bound", 5 * kNsPerMs, -1, 5 * kNsPerMs},
        {"the nearer of two", 5 * kNsPerMs, 2 * kNsPerMs, 2 * kNsPerMs},
        {"something ready already", 5 * kNsPerMs, 0, 0},
        {"a bound beyond the clock's", unbounded + kNsPerMs, -1, unbounded},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.boundNs = c.aNs;
        b.boundNs = c.bNs;
        Loop().IdleWait();
        EXPECT_EQ(c.expectedNs, HostTest::LastIdleSleepNs());
    }

    a.boundNs = b.boundNs = -1;
    a.fd = 0;
    Loop().IdleWait();
    EXPECT_EQ(0, a.revents);  // the tests' sleep polls nothing
}

// The door waits for input when it polls the keyboard three times in a row
// and finds no key, with nothing else done between; a port access or a time
// read ends the count. A halt is a wait of its own.
TEST_F(MainLoopTest, TheDoorWaitsForInputAfterThreeEmptyKeyboardPollsInARow) {
    struct Case {
        const char* name;
        const char* steps;  // k: a keyboard poll, p: a port read, t: a time read, h: a halt
        size_t expectedWaits;
    };
    const Case cases[] = {
        {"three polls", "kkk", 1},
        {"two polls", "kk", 0},
        {"six polls", "kkkkkk", 2},
        {"a port read between", "kkpkk", 0},
        {"a time read between", "kktkkk", 1},
        {"a halt", "h", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostTest::Reset();
        std::string log;
        Probe probe('P', log);
        Loop().Register(probe);
        for (const char* step = c.steps; *step != '\0'; ++step) {
            switch (*step) {
                case 'k':
                    EXPECT_FALSE(KeyPressed());
                    break;
                case 'p':
                    PortIn(0x21);
                    break;
                case 't':
                    BiosTicks();
                    break;
                default:
                    WaitForInterrupt();
                    break;
            }
        }
        size_t waits = 0;
        for (size_t at = log.find("Pw"); at != std::string::npos; at = log.find("Pw", at + 1)) {
            ++waits;
        }
        EXPECT_EQ(c.expectedWaits, waits);
    }
}

}  // namespace
