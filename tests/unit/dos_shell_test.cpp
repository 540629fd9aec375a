// The sysop's DOS shell on the emulated PC: the caller's notice, the screen
// and the directory put back, the caller's bytes and the clock going on
// while the shell runs, and the failures that end or skip it.
#include "control/dos_shell.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "control/key_input.h"
#include "control/output.h"
#include "door/state.h"
#include "fixture.h"
#include "platform/host/board.h"
#include "platform/host/testing/testing.h"
#include "platform/program.h"
#include "platform/services.h"
#include "platform/textwin.h"
#include "screen/ansi_color.h"
#include "screen_support.h"
#include "serial/port.h"

namespace {

const std::string kAltD("\0\x20", 2);
const std::string kNotice = "Your sysop has dropped to DOS.....";

bool exitProcedureRan = false;

// The door in a node directory below a drive's root, remote on COM1, with
// the output window and the status line drawn.
class Shell : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetRemoteDoor();
        std::filesystem::create_directory(dir_.path() + "/NODE");
        HostTest::SetDrives("C=" + dir_.path());
        ASSERT_EQ(ChangeDir("C:\\NODE"), DosError::kNone);
        exitProcedureRan = false;
        SetExitProcedure([] { exitProcedureRan = true; });
        saved_ = getenv("COMSPEC") ? getenv("COMSPEC") : "";
        hadComspec_ = getenv("COMSPEC") != nullptr;
    }
    void TearDown() override {
        SetExitProcedure(nullptr);
        HostTest::SetPollHook(nullptr);
        HostTest::SetIdleHook(nullptr);
        ComClose();
        if (hadComspec_) {
            setenv("COMSPEC", saved_.c_str(), 1);
        } else {
            unsetenv("COMSPEC");
        }
    }

    // A shell script as COMSPEC.
    void ShellScript(const std::string& body) {
        const std::string path = dir_.path() + "/shell.sh";
        dir_.Write("shell.sh", "#!/bin/sh\n" + body);
        chmod(path.c_str(), 0755);
        setenv("COMSPEC", path.c_str(), 1);
    }
    std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }

    TempDir dir_;

  private:
    std::string saved_;
    bool hadComspec_ = false;
};

// Some text in colour on rows 1-3 and the cursor after it.
void DrawSomething() {
    DoorSetColor(10, 0);
    DoorWriteLn("first row");
    DoorSetColor(12, 1);
    DoorWriteLn("second row");
    DoorWrite("third");
}

TEST_F(Shell, WithoutAShellTheDoorGoesOnAndTheCallerGetsTheScreenBack) {
    for (const char* comspec : {"", "C:\\NOWHERE\\SHELL.COM"}) {
        setenv("COMSPEC", comspec, 1);
        DoorClearScreen();
        DrawSomething();
        std::string before[26];
        for (int row = 1; row <= 25; ++row) before[row] = HostTest::RowText(row);
        const uint8_t attr = LocalAttr;
        HostTest::CallerReceived(1);

        DropToDos();

        for (int row = 1; row <= 23; ++row) EXPECT_EQ(HostTest::RowText(row), before[row]) << row;
        EXPECT_EQ(TextWhereX(), 6);
        EXPECT_EQ(TextWhereY(), 3);
        EXPECT_EQ(LocalAttr, attr);
        const std::string sent = HostTest::CallerReceived(1);
        const size_t notice = sent.find(kNotice);
        const size_t clear = sent.find("\x1b[2J");
        ASSERT_NE(notice, std::string::npos) << comspec;
        EXPECT_EQ(sent.substr(0, notice), ToText(AnsiColorSequence(0x0E)) +
                                              ToText(AnsiColorSequence(0x07)) + "\r\n" +
                                              ToText(AnsiColorSequence(0x0E)));
        ASSERT_NE(clear, std::string::npos);
        EXPECT_LT(notice, clear);
        EXPECT_EQ(sent.find(kNotice, clear), std::string::npos) << "the repaint has no notice";
        EXPECT_NE(sent.find("second row", clear), std::string::npos);
        EXPECT_EQ(sent.substr(sent.size() - 6), "\x1b[3;6H");
        String cwd;
        GetCurrentDir(cwd);
        EXPECT_EQ(ToText(cwd), "C:\\NODE");
    }
}

TEST_F(Shell, TheLocalScreenShowsTheShellsPromptLineWhileItRuns) {
    // The shell runs until the screen has been looked at while it ran.
    ShellScript("i=0; while [ ! -e \"" + Path("seen") +
                "\" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done\n");
    std::string during;
    std::string statusDuring;
    HostTest::SetPollHook([&] {
        if (during.empty() && HostTest::RowText(1).rfind("Type EXIT", 0) == 0) {
            during = HostTest::RowText(1);
            statusDuring = HostTest::RowText(24);
            dir_.Write("seen", "");
        }
    });
    DrawSomething();
    const std::string status = HostTest::RowText(24);
    DropToDos();
    EXPECT_EQ(during.substr(0, 36), "Type EXIT to return to the door.....");
    EXPECT_EQ(statusDuring, status);
    EXPECT_EQ(HostTest::RowText(1).substr(0, 9), "first row");
}

TEST_F(Shell, TheCallersBytesReachTheRingWhileTheShellRuns) {
    // The shell waits until the door has taken the caller's byte into its
    // receive ring, so the byte is known to come in during the shell.
    ShellScript("touch \"" + Path("started") + "\"\ni=0; while [ ! -e \"" + Path("taken") +
                "\" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done\n");
    bool sent = false;
    HostTest::SetPollHook([&] {
        if (!sent && dir_.Exists("started")) {
            HostTest::CallerSends(1, "k");
            sent = true;
        } else if (sent && ComCharReady() && !dir_.Exists("taken")) {
            dir_.Write("taken", "");
        }
    });
    HostTest::PushKeys(kAltD);
    uint8_t key = 0;
    EXPECT_EQ(HostTest::RunToExit([&] { key = DoorGetKey(); }), -1);
    EXPECT_EQ(key, 'k');
    EXPECT_FALSE(DoorLastKeyLocal());
}

// Through a FOSSIL driver the driver keeps what the caller types during the
// shell, and the door's next key wait reads it.
TEST_F(Shell, TheDriverKeepsTheCallersBytesWhileTheShellRuns) {
    ComClose();
    Host::TheBoard().Uart(1).SetLine(nullptr);
    HostTest::AttachFossilLine(1);
    ComOpen(1);
    ASSERT_TRUE(HostTest::FossilState(1).open);
    ShellScript("touch \"" + Path("started") + "\"\ni=0; while [ ! -e \"" + Path("sent") +
                "\" ] && [ $i -lt 500 ]; do sleep 0.01; i=$((i+1)); done\n");
    HostTest::SetPollHook([&] {
        if (dir_.Exists("started") && !dir_.Exists("sent")) {
            HostTest::CallerSends(1, "k");
            dir_.Write("sent", "");
        }
    });
    HostTest::PushKeys(kAltD);
    uint8_t key = 0;
    EXPECT_EQ(HostTest::RunToExit([&] { key = DoorGetKey(); }), -1);
    EXPECT_TRUE(dir_.Exists("sent"));
    EXPECT_EQ(key, 'k');
    EXPECT_FALSE(DoorLastKeyLocal());
    EXPECT_NE(std::string::npos, HostTest::CallerReceived(1).find(kNotice));
    ComClose();
    Host::TheBoard().Fossil().SetLine(1, nullptr);
}

TEST_F(Shell, TimeSpentInTheShellIsTheCallers) {
    Door.MinutesLeft = 30;
    ShellScript("touch \"" + Path("started") + "\"\n");
    HostTest::SetPollHook([&] {
        if (dir_.Exists("started")) {
            HostTest::SetTime(13, 0, 0);
            HostTest::SetPollHook(nullptr);
        }
    });
    HostTest::PushKeys(kAltD);
    EXPECT_EQ(HostTest::RunToExit([] { DoorGetKey(); }), 0);
    EXPECT_TRUE(ScreenShows("Sorry, your time has expired!"));
}

TEST_F(Shell, ADirectoryThatIsGoneEndsTheDoorWithItsErrorNumber) {
    ShellScript("rmdir \"" + Path("NODE") + "\"\n");
    EXPECT_EQ(HostTest::RunToExit([] { DropToDos(); }), DosError::kPathNotFound);
    EXPECT_TRUE(exitProcedureRan);
}

}  // namespace
