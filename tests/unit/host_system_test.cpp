// Arguments, environment, DOS version, child programs and the end of the
// program under the tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/services.h"
// The fixture header needs StrRef from above.
#include "fixture.h"
#include "platform/host/host.h"
#include "platform/host/testing/testing.h"
#include "platform/program.h"

namespace {

// Sets or unsets an environment variable for one test.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        const char* old = getenv(name);
        // The value is copied, since a later setenv may change or free the text that getenv
        // pointed to.
        if (old != nullptr) old_ = old;
        Set(value);
    }
    // If the variable was not set before, old_ is empty and this unsets it again, rather than
    // leaving it set to an empty text.
    ~ScopedEnv() { Set(old_); }

  private:
    void Set(const std::optional<std::string>& value) {
        if (value) {
            setenv(name_, value->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    // Only the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(HostSystem, ArgumentsAreCountedFromOne) {
    HostTest::Reset();
    HostTest::SetArgs({"NODE1.CFG", "/L"});
    EXPECT_EQ(2, ArgCount());
    EXPECT_EQ("NODE1.CFG", ToStd(ArgText(1)));
    EXPECT_EQ("/L", ToStd(ArgText(2)));
    // Index 0 and an index past the last argument both give an empty text.
    EXPECT_EQ("", ToStd(ArgText(0)));
    EXPECT_EQ("", ToStd(ArgText(3)));
    DosVersionNumber version = DosVersion();
    EXPECT_EQ(5, version.major);
    EXPECT_EQ(0, version.minor);
}

TEST(HostSystem, ComspecFallsBackToTheShell) {
    struct Case {
        std::optional<std::string> comspec, shell;
        const char* value;
    };
    // COMSPEC wins, then SHELL, then /bin/sh. An empty SHELL counts as not set, which is why the
    // table has both "" and nullopt.
    const Case cases[] = {
        {"C:\\COMMAND.COM", "/bin/bash", "C:\\COMMAND.COM"},
        {std::nullopt, "/bin/dash", "/bin/dash"},
        {std::nullopt, "", "/bin/sh"},
        {std::nullopt, std::nullopt, "/bin/sh"},
    };
    for (const Case& c : cases) {
        // Both objects end with each turn of the loop, so no row sees the values of the one
        // before.
        ScopedEnv comspec("COMSPEC", c.comspec);
        ScopedEnv shell("SHELL", c.shell);
        String value;
        GetEnv("COMSPEC", value);
        EXPECT_EQ(c.value, ToStd(value));
    }
    String unset;
    GetEnv("KESTOR_SURELY_NOT_SET", unset);
    EXPECT_EQ("", ToStd(unset));
}

TEST(HostSystem, AProgramRunsWithTheWordsOfItsTail) {
    HostTest::Reset();
    TempDir dir;
    HostTest::SetDrives("C=" + dir.path());
    // The script ends each argument with a bar, so the output shows where the words were split: "
    // one two   three " must give three words and no empty ones. out.txt has no directory, so the
    // child must also run in the temporary one.
    dir.Write("args.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > out.txt\n");
    chmod("args.sh", 0755);
    // This file gets no execute permission, so running it must be refused with access denied
    // rather than reported as missing.
    dir.Write("plain.txt", "");
    EXPECT_EQ(0, RunProgram("C:\\ARGS.SH", "  one two   three "));
    std::ifstream out(dir.path() + "/out.txt");
    std::stringstream text;
    text << out.rdbuf();
    EXPECT_EQ("one|two|three|", text.str());

    EXPECT_EQ(DosError::kFileNotFound, RunProgram("NONE.EXE", ""));
    EXPECT_EQ(DosError::kFileNotFound, RunProgram("", ""));
    EXPECT_EQ(DosError::kAccessDenied, RunProgram("PLAIN.TXT", ""));
    EXPECT_EQ(DosError::kPathNotFound, RunProgram("NO\\ARGS.SH", ""));
}

// The program gets descriptors 0 to 2 and no other, also one that the
// board left open without close-on-exec.
TEST(HostSystem, AProgramGetsOnlyItsThreeDescriptors) {
    HostTest::Reset();
    TempDir dir;
    HostTest::SetDrives("C=" + dir.path());
    dir.Write("left.txt", "the board's own file");
    int left = open((dir.path() + "/left.txt").c_str(), O_RDONLY);
    ASSERT_GT(left, 2);
    const std::string fd = std::to_string(left);
    dir.Write("fds.sh", "#!/bin/sh\n[ -e /proc/$$/fd/" + fd +
                            " ] && echo open > left\n"
                            "[ -e /proc/$$/fd/2 ] && echo open > error\n");
    chmod("fds.sh", 0755);
    EXPECT_EQ(0, RunProgram("C:\\FDS.SH", ""));
    EXPECT_FALSE(dir.Exists("left")) << "descriptor " << fd << " reached the program";
    EXPECT_TRUE(dir.Exists("error"));
    EXPECT_EQ(0, fcntl(left, F_GETFD) & FD_CLOEXEC) << "the door's own stays as it was";
    close(left);
}

// True while the process runs (a zombie is none that runs).
bool Running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field, state;
    stat >> field >> field >> state;
    return stat && state != "Z";
}

int exitProcedureRuns = 0;

TEST(HostSystem, EveryEndReachesTheTestWithItsCode) {
    struct Case {
        const char* what;
        std::function<void()> body;
        int code;
        int exitProcedureRuns;
    };
    // RunToExit gives -1 when the body simply returns. ProgramEnd, a run-time error and a read
    // with no key left go through the exit procedure once; PlatformExit ends without it.
    const Case cases[] = {
        {"returning", [] {}, -1, 0},
        {"ProgramEnd", [] { ProgramEnd(3); }, 3, 1},
        {"a run-time error", [] { RunError(200); }, 200, 1},
        {"PlatformExit itself", [] { PlatformExit(7); }, 7, 0},
        {"waiting for a key that cannot come", [] { ReadKey(); }, 0, 1},
    };
    for (const Case& c : cases) {
        HostTest::Reset();
        exitProcedureRuns = 0;
        SetExitProcedure([] { ++exitProcedureRuns; });
        EXPECT_EQ(c.code, HostTest::RunToExit(c.body)) << c.what;
        EXPECT_EQ(c.exitProcedureRuns, exitProcedureRuns) << c.what;
    }
}

TEST(HostSystem, ATerminationSignalEndsAtTheNextPlatformCall) {
    struct sigaction saved[4];
    const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGPIPE};
    // With a null new action sigaction only reads the current one. The handlers belong to the
    // whole test process, so they are put back at the end.
    for (int i = 0; i < 4; ++i) sigaction(signals[i], nullptr, &saved[i]);
    Host::InstallSignalHandlers();
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        HostTest::Reset();
        exitProcedureRuns = 0;
        SetExitProcedure([] { ++exitProcedureRuns; });
        // A key is waiting, so KeyPressed has something to report and the signal must still come
        // first.
        HostTest::PushKeys("x");
        int code = HostTest::RunToExit([signal] {
            // raise returns after the handler has run, so the end has to come from the KeyPressed
            // call that follows.
            raise(signal);
            KeyPressed();
            ADD_FAILURE() << "the door went on after the signal";
        });
        EXPECT_EQ(0, code) << signal;
        EXPECT_EQ(1, exitProcedureRuns) << signal;
        // One signal ends one run: the next body returns normally, which gives -1.
        EXPECT_EQ(-1, HostTest::RunToExit([] { KeyPressed(); })) << signal;
    }
    for (int i = 0; i < 4; ++i) sigaction(signals[i], &saved[i], nullptr);
}

// A termination signal while a child program runs goes on to the child,
// and the door ends through its shutdown once the child has gone, not when
// the child would have ended by itself.
TEST(HostSystem, ATerminationSignalDuringAProgramGoesOnToIt) {
    struct sigaction saved[3];
    const int signals[] = {SIGTERM, SIGHUP, SIGINT};
    // In the same order as signals, since one index picks both and the script writes these names.
    const char* names[] = {"TERM", "HUP", "INT"};
    for (int i = 0; i < 3; ++i) sigaction(signals[i], nullptr, &saved[i]);
    Host::InstallSignalHandlers();
    for (int i = 0; i < 3; ++i) {
        HostTest::Reset();
        TempDir dir;
        HostTest::SetDrives("C=" + dir.path());
        // The script creates "started" only after its traps are set, so the signal cannot arrive
        // before it can be caught. Each trap writes its signal's name to "got" and exits. Left
        // alone, the loop would run for at least 30 seconds (3000 sleeps of 0.01). The sleeps are
        // short because a shell runs a trap only after the current command ends.
        dir.Write("shell.sh",
                  "#!/bin/sh\n"
                  "for s in TERM HUP INT; do trap \"echo $s > got; exit 0\" $s; done\n"
                  "touch started\n"
                  "i=0\n"
                  "while [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done\n");
        chmod("shell.sh", 0755);
        exitProcedureRuns = 0;
        SetExitProcedure([] { ++exitProcedureRuns; });
        const int signal = signals[i];
        // RunProgram holds this thread until the child is gone, so another thread has to send the
        // signal.
        std::thread sender([&dir, signal] {
            while (!dir.Exists("started"))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The signal goes to the test process alone, so the child can get it only if it is
            // passed on.
            kill(getpid(), signal);
        });
        int code = HostTest::RunToExit([] { RunProgram("C:\\SHELL.SH", ""); });
        // The thread uses dir by reference and must finish before dir goes out of scope.
        sender.join();
        EXPECT_EQ(0, code) << names[i];
        EXPECT_EQ(1, exitProcedureRuns) << names[i];
        std::ifstream got(dir.path() + "/got");
        std::string name;
        got >> name;
        // The child must have caught the very signal that was sent, not just been ended by some
        // other one.
        EXPECT_EQ(names[i], name);
    }
    for (int i = 0; i < 3; ++i) sigaction(signals[i], &saved[i], nullptr);
}

// A program that ignores the signal passed on to it, and a child it
// started, are killed with their process group once the grace has passed,
// and the door ends through its shutdown: no process of the door outlives
// it.
TEST(HostSystem, AProgramThatIgnoresTheSignalIsKilledWithItsGroup) {
    struct sigaction saved;
    sigaction(SIGTERM, nullptr, &saved);
    Host::InstallSignalHandlers();
    HostTest::Reset();
    TempDir dir;
    HostTest::SetDrives("C=" + dir.path());
    dir.Write("shell.sh",
              "#!/bin/sh\n"
              "trap '' TERM HUP INT\n"
              "sleep 300 &\n"
              "echo $! > child\n"
              "echo $$ > shell\n"
              "i=0\n"
              "while [ $i -lt 30000 ]; do sleep 0.01; i=$((i+1)); done\n");
    chmod("shell.sh", 0755);
    exitProcedureRuns = 0;
    SetExitProcedure([] { ++exitProcedureRuns; });
    std::thread sender([&dir] {
        while (!dir.Exists("shell")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        kill(getpid(), SIGTERM);
    });
    int code = HostTest::RunToExit([] { RunProgram("C:\\SHELL.SH", ""); });
    sender.join();
    sigaction(SIGTERM, &saved, nullptr);
    EXPECT_EQ(0, code);
    EXPECT_EQ(1, exitProcedureRuns);
    for (const char* name : {"shell", "child"}) {
        std::ifstream file(dir.path() + "/" + name);
        pid_t pid = 0;
        file >> pid;
        ASSERT_GT(pid, 0) << name;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Running(pid) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(Running(pid)) << "the " << name << " outlived the door";
        kill(pid, SIGKILL);
    }
}

}  // namespace
