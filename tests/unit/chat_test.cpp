// The sysop's split-screen chat on the emulated PC: word wrap, the panes'
// scrolls, the keys each side may type, the hot keys inside the chat, and
// the repaint that gives the caller the screen back.
#include "control/chat.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <deque>
#include <string>
#include <vector>

#include "control/output.h"
#include "door/state.h"
#include "fixture.h"
#include "idle_support.h"
#include "multitask/multitask.h"
#include "platform/host/testing/testing.h"
#include "platform/program.h"
#include "platform/services.h"
#include "platform/textwin.h"
#include "platform/uart_regs.h"
#include "screen/ansi_color.h"
#include "screen_support.h"
#include "serial/port.h"

namespace {

constexpr uint16_t kCom1 = 0x3F8;
const std::string kF6("\0\x40", 2);
const std::string kF10("\0\x44", 2);
const std::string kAltD("\0\x20", 2);
const std::string kF1("\0\x3b", 2);  // no hot key: the keyboard reads 0, then its scan code
const std::string kEscape = "\x1b";

std::string Repeat(char c, int n) {
    return std::string(static_cast<size_t>(n), c);
}

std::string Sgr(uint8_t attr) {
    return ToText(AnsiColorSequence(attr));
}

// What the divider row shows.
std::string Divider() {
    return Repeat('\xcd', 32) + "[ Chat Mode ]" + Repeat('\xcd', 35);
}

// The local screen at one moment: rows as text (trailing blanks dropped),
// the attributes, the cursor.
struct Seen {
    std::vector<std::string> rows;  // rows[1] .. rows[25]
    std::vector<std::vector<uint8_t>> attrs;
    int column = 0;
    int row = 0;
    bool inChat = false;

    static Seen Now() {
        Seen seen;
        seen.inChat = Door.InChat;
        seen.rows.resize(26);
        seen.attrs.resize(26);
        for (int row = 1; row <= 25; ++row) {
            std::string text = HostTest::RowText(row);
            size_t end = text.find_last_not_of(' ');
            seen.rows[row] = end == std::string::npos ? "" : text.substr(0, end + 1);
            for (int column = 1; column <= 80; ++column) {
                seen.attrs[row].push_back(HostTest::Attr(column, row));
            }
        }
        seen.column = TextWhereX();
        seen.row = TextWhereY();
        return seen;
    }
};

// What happens next in a chat: the sysop types, the caller types, or the
// test looks at the screen. A step comes only once everything before it has
// been taken.
struct Step {
    enum Kind { kSysop, kCaller, kLook } kind;
    std::string bytes;
};

Step Sysop(const std::string& bytes) {
    return {Step::kSysop, bytes};
}
Step Caller(const std::string& bytes) {
    return {Step::kCaller, bytes};
}
Step Look() {
    return {Step::kLook, ""};
}

// A remote door on COM1 with the caller on the line, the output window on
// rows 1-23 and the status line drawn, as the denial screen leaves it.
class Chat : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetRemoteDoor();
        HostTest::SetIdleHook([this] { NextStep(); });
    }
    void TearDown() override {
        HostTest::SetIdleHook(nullptr);
        ComClose();
    }

    // Runs the chat over the steps; -1 when it returned, else the exit code.
    int Run(const std::vector<Step>& steps) {
        steps_.assign(steps.begin(), steps.end());
        looks_.clear();
        HostTest::CallerReceived(1);
        return HostTest::RunToExit([] { SysopChat(); });
    }

    // What each Look step saw, in order.
    std::vector<Seen> looks_;

  private:
    // A chat that still waits when the steps are used up is a fault of the
    // test; it ends with exit code 99.
    void NextStep() {
        const bool uartHolds = (PortIn(kCom1 + Uart::kLsr) & Uart::Lsr::kDataReady) != 0;
        if (ComCharReady() || uartHolds || HostTest::CallerBytesWaiting(1) > 0) return;
        if (steps_.empty()) {
            if (++idleWithoutSteps_ > 10000) ProgramEnd(99);
            return;
        }
        Step step = steps_.front();
        steps_.pop_front();
        switch (step.kind) {
            case Step::kSysop:
                HostTest::PushKeys(step.bytes);
                break;
            case Step::kCaller:
                HostTest::CallerSends(1, step.bytes);
                break;
            case Step::kLook:
                looks_.push_back(Seen::Now());
                break;
        }
    }

    std::deque<Step> steps_;
    int idleWithoutSteps_ = 0;
};

TEST_F(Chat, OpensTheSplitScreenWithTheTitledDivider) {
    ASSERT_EQ(Run({Look(), Sysop(kEscape)}), -1);
    const Seen& seen = looks_.at(0);
    EXPECT_EQ(seen.rows[11], Divider());
    EXPECT_EQ(seen.attrs[11][0], 0x0E);
    EXPECT_EQ(seen.attrs[11][32], 0x0E);  // the brackets in yellow
    EXPECT_EQ(seen.attrs[11][33], 0x0A);  // the title in light green
    EXPECT_EQ(seen.attrs[11][43], 0x0A);
    EXPECT_EQ(seen.attrs[11][44], 0x0E);
    EXPECT_EQ(seen.attrs[11][79], 0x0E);
    for (int row : {1, 10, 12, 21, 22, 23}) EXPECT_EQ(seen.rows[row], "") << row;
    EXPECT_EQ(seen.column, 1);
    EXPECT_EQ(seen.row, 1);
    EXPECT_TRUE(seen.inChat);
    EXPECT_FALSE(Door.InChat);
    const std::string sent = HostTest::CallerReceived(1);
    EXPECT_EQ(sent.substr(0, 7), "\x1b[2J\x1b[H") << "the caller's screen clears and homes";
}

// Each pass of a chat in which nobody types gives up the processor as the
// key wait does: to a multitasker through its release, else by halting,
// unless the setting asks to spin.
TEST_F(Chat, AQuietChatIdlesAsTheKeyWaitDoes) {
    const IdleCase cases[] = {
        {0, nullptr, 2, 0},
        {0, "spin", 0, 0},
        {2, nullptr, 0, 2},
    };
    for (const IdleCase& c : cases) {
        SCOPED_TRACE(c.setting != nullptr ? c.setting : "-");
        TearDown();
        SetUp();
        int releases;
        SetIdleCase(c.setting, c.multitasker, releases);
        int looks = 0;
        HostTest::SetIdleHook([&looks] {
            if (++looks == 3) HostTest::PushKeys(kEscape);  // two passes find no key
        });
        EXPECT_EQ(HostTest::RunToExit([] { SysopChat(); }), -1);
        EXPECT_EQ(HostTest::Halts(), c.halts) << c.multitasker;
        EXPECT_EQ(releases, c.releases) << c.multitasker;
    }
    EndIdleCases();
}

TEST_F(Chat, WordWrapAndLineEndsInEitherPane) {
    struct Case {
        const char* name;
        std::string typed;
        std::string firstRow;
        std::string secondRow;
        int column;  // of the cursor afterwards, on the second row
    };
    const std::string twoWords = "hello " + Repeat('x', 73);  // 79 characters
    const Case cases[] = {
        {"a blank at column 79 ends the row unwritten", Repeat('a', 78) + " b", Repeat('a', 78),
         "b", 2},
        {"a blank at column 80 ends the row unwritten", Repeat('a', 79) + " b", Repeat('a', 79),
         "b", 2},
        {"79 characters without a blank: the key alone moves", Repeat('a', 79) + "b",
         Repeat('a', 79), "b", 2},
        {"the last word moves whole, the key after it", twoWords + "y", "hello",
         Repeat('x', 73) + "y", 75},
        {"Enter ends the row", "ab\rc", "ab", "c", 2},
        {"backspace takes back, never past column 1", "ab\b\rz\b\by", "a", "y", 2},
        {"DEL takes back as backspace does", "ab\x7f\rz\x7f\x7fy", "a", "y", 2},
        {"after a DEL the wrap still moves the whole word", "hellp\x7fo " + Repeat('x', 73) + "y",
         "hello", Repeat('x', 73) + "y", 75},
    };
    for (const Case& c : cases) {
        for (bool caller : {false, true}) {
            TearDown();
            SetUp();
            const Step typed = caller ? Caller(c.typed) : Sysop(c.typed);
            ASSERT_EQ(Run({typed, Look(), Sysop(kEscape)}), -1) << c.name;
            const Seen& seen = looks_.at(0);
            const int first = caller ? 12 : 1;
            EXPECT_EQ(seen.rows[first], c.firstRow) << c.name << (caller ? " (caller)" : "");
            EXPECT_EQ(seen.rows[first + 1], c.secondRow) << c.name << (caller ? " (caller)" : "");
            EXPECT_EQ(seen.row, first + 1) << c.name;
            EXPECT_EQ(seen.column, c.column) << c.name;
            EXPECT_EQ(seen.attrs[first + 1][0], caller ? 0x0B : 0x0F) << c.name;
        }
    }
}

// Ten numbered rows, each ended with Enter.
std::string TenRows(char side) {
    std::string typed;
    for (int i = 1; i <= 10; ++i) typed += side + std::to_string(i) + "\r";
    return typed;
}

TEST_F(Chat, EndingAPanesLastRowKeepsItsLastFourRowsAtTheTop) {
    ASSERT_EQ(Run({Sysop(TenRows('s')), Look(), Sysop("z"), Caller(TenRows('c')), Look(),
                   Caller("y"), Look(), Sysop(kEscape)}),
              -1);
    const Seen& sysop = looks_.at(0);
    EXPECT_EQ((std::vector<std::string>(sysop.rows.begin() + 1, sysop.rows.begin() + 11)),
              (std::vector<std::string>{"s7", "s8", "s9", "s10", "", "", "", "", "", ""}));
    EXPECT_EQ(sysop.row, 5);
    EXPECT_EQ(sysop.column, 1);
    EXPECT_EQ(sysop.attrs[1][0], 0x0F);
    EXPECT_EQ(sysop.rows[11].substr(32, 13), "[ Chat Mode ]");

    const Seen& caller = looks_.at(1);
    EXPECT_EQ(caller.rows[5], "z");
    EXPECT_EQ((std::vector<std::string>(caller.rows.begin() + 12, caller.rows.begin() + 22)),
              (std::vector<std::string>{"c7", "c8", "c9", "c10", "", "", "", "", "", ""}));
    EXPECT_EQ(caller.row, 16);
    EXPECT_EQ(caller.attrs[12][0], 0x0B);
    EXPECT_EQ(looks_.at(2).rows[16], "y");
}

TEST_F(Chat, AWrapOnThePanesLastRowScrollsToo) {
    std::string typed;
    for (int i = 1; i <= 9; ++i) typed += "r" + std::to_string(i) + "\r";
    typed += "last " + Repeat('w', 74) + "!";
    ASSERT_EQ(Run({Sysop(typed), Look(), Sysop(kEscape)}), -1);
    const Seen& seen = looks_.at(0);
    EXPECT_EQ(seen.rows[4], "last");
    EXPECT_EQ(seen.rows[5], Repeat('w', 74) + "!");
    EXPECT_EQ(seen.row, 5);
    EXPECT_EQ(seen.column, 76);
}

// Control bytes below a blank (but Enter, Backspace and the sysop's Escape)
// are neither written nor counted, and a caller's escape sequence is read
// whole and dropped: nothing the caller sends moves the cursor out of its
// pane, clears the screen or takes another colour. The sysop types "S" and
// the caller "C" first; the panes must then show exactly the rows given, in
// their own colours, with the divider whole.
TEST_F(Chat, ControlBytesAndTheCallersEscapeSequencesAreNotWritten) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> sysopRows;   // from row 1
        std::vector<std::string> callerRows;  // from row 12
        int column, row;                      // of the cursor afterwards
    };
    const Case cases[] = {
        {"the sysop's control keys and other extended keys",
         {Sysop("a\tb\x01"
                "c\x0c"
                "d" +
                kF1 + "e")},
         {"Sabcde"},
         {"C"},
         7,
         1},
        {"ten Tabs from the sysop", {Sysop(Repeat('\t', 10) + "x")}, {"Sx"}, {"C"}, 3, 1},
        {"the caller's control bytes",
         {Caller(std::string("a\0b\x07"
                             "c\nd\te\x0c"
                             "f",
                             11))},
         {"S"},
         {"Cabcdef"},
         8,
         12},
        {"the caller's arrow keys",
         {Caller("\x1b[A\x1b[B\x1b[C\x1b[Dx\x1bOA\x1bODy")},
         {"S"},
         {"Cxy"},
         4,
         12},
        {"a clear from the caller", {Caller("\x1b[2Jx")}, {"S"}, {"Cx"}, 3, 12},
        {"a cursor move and a colour from the caller",
         {Caller("\x1b[1;1H\x1b[1;37mx\x1b[?25ly")},
         {"S"},
         {"Cxy"},
         4,
         12},
        {"the caller's Escape and the byte after it",
         {Caller("a\x1b"
                 "xb\x1b\x1b[Ac")},
         {"S"},
         {"Cabc"},
         5,
         12},
        {"a sequence cut off by Enter or DEL",
         {Caller("a\x1b[1\rbc\x1b[2\x7f"
                 "d")},
         {"S"},
         {"Ca", "bd"},
         3,
         13},
        {"a sequence goes on across the sysop's keys",
         {Caller("a\x1b["), Sysop("t"), Caller("1;2Hb")},
         {"St"},
         {"Cab"},
         4,
         12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        std::vector<Step> steps = {Sysop("S"), Caller("C")};
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
        steps.push_back(Look());
        steps.push_back(Sysop(kEscape));
        ASSERT_EQ(Run(steps), -1);
        const Seen& seen = looks_.at(0);
        EXPECT_TRUE(seen.inChat) << "the caller's Escape never ends the chat";
        EXPECT_EQ(seen.rows[11], Divider());
        for (int row = 1; row <= 23; ++row) {
            if (row == 11) continue;
            const bool sysop = row < 11;
            const std::vector<std::string>& rows = sysop ? c.sysopRows : c.callerRows;
            const size_t index = static_cast<size_t>(row - (sysop ? 1 : 12));
            EXPECT_EQ(seen.rows[row], index < rows.size() ? rows[index] : "") << row;
            for (size_t column = 0; column < seen.rows[row].size(); ++column) {
                EXPECT_EQ(seen.attrs[row][column], sysop ? 0x0F : 0x0B) << row << "," << column;
            }
        }
        EXPECT_EQ(seen.column, c.column);
        EXPECT_EQ(seen.row, c.row);
    }
}

TEST_F(Chat, HotKeysStayLiveAndEachKeyGoesToItsSidesPane) {
    Door.MinutesLeft = 60;
    ASSERT_EQ(
        Run({Sysop("s"), Sysop(kF6), Caller("c"), Sysop(kF10), Sysop("t"), Look(), Sysop(kEscape)}),
        -1);
    const Seen& seen = looks_.at(0);
    EXPECT_EQ(Door.MinutesLeft, 55);
    EXPECT_EQ(seen.rows[1], "st");  // F10 in a chat opens no second one
    EXPECT_EQ(seen.rows[12], "c");  // the byte after the hot key is the caller's
}

TEST_F(Chat, AShellInsideTheChatComesBackToTheChat) {
    const char* comspec = getenv("COMSPEC");
    const std::string saved = comspec != nullptr ? comspec : "";
    setenv("COMSPEC", "", 1);  // the door comes back at once
    const int code = Run({Sysop("ab"), Look(), Sysop(kAltD), Sysop("c"), Look(), Sysop(kEscape)});
    if (comspec != nullptr) {
        setenv("COMSPEC", saved.c_str(), 1);
    } else {
        unsetenv("COMSPEC");
    }
    ASSERT_EQ(code, -1);
    const Seen& before = looks_.at(0);
    const Seen& after = looks_.at(1);
    EXPECT_TRUE(after.inChat);
    EXPECT_EQ(after.rows[1], "abc");
    for (int row = 2; row <= 22; ++row) EXPECT_EQ(after.rows[row], before.rows[row]) << row;
    EXPECT_EQ(after.attrs[1][2], 0x0F);
    const std::string sent = HostTest::CallerReceived(1);
    const size_t notice = sent.find("Your sysop has dropped to DOS.....");
    ASSERT_NE(notice, std::string::npos);
    EXPECT_NE(sent.find(" Chat Mode ", notice), std::string::npos) << "the chat is repainted";
}

TEST_F(Chat, TheEndPutsTheScreenTheCursorAndTheColourBack) {
    for (int row = 1; row <= 23; ++row) {
        DoorGotoXY(1, static_cast<int16_t>(row));
        DoorSetColor(static_cast<int16_t>(row % 16), static_cast<int16_t>(row % 8));
        const char first = static_cast<char>('A' + row);
        DoorWrite(StrRef((Repeat(first, 40) + Repeat('-', row == 23 ? 39 : 40)).c_str()));
    }
    DoorGotoXY(10, 5);
    DoorSetColor(12, 1);
    const Seen before = Seen::Now();

    ASSERT_EQ(Run({Sysop("hello\r"), Caller("there"), Sysop(kEscape)}), -1);
    const Seen after = Seen::Now();
    for (int row = 1; row <= 22; ++row) {
        EXPECT_EQ(after.rows[row], before.rows[row]) << row;
        EXPECT_EQ(after.attrs[row], before.attrs[row]) << row;
    }
    EXPECT_EQ(after.rows[23], before.rows[23].substr(0, 78));
    EXPECT_EQ(std::vector<uint8_t>(after.attrs[23].begin(), after.attrs[23].begin() + 78),
              std::vector<uint8_t>(before.attrs[23].begin(), before.attrs[23].begin() + 78));
    EXPECT_EQ(after.column, 10);
    EXPECT_EQ(after.row, 5);
    EXPECT_EQ(LocalAttr, 0x1C);
    EXPECT_NE(after.rows[24].find("John Doe"), std::string::npos);
}

// A screen image of 80x25 cells, all blanks in light grey on black.
std::vector<uint8_t> BlankImage() {
    std::vector<uint8_t> image(4000);
    for (size_t at = 0; at < image.size(); at += 2) {
        image[at] = ' ';
        image[at + 1] = 0x07;
    }
    return image;
}

void Put(std::vector<uint8_t>& image, int column, int row, const std::string& text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i) {
        size_t at = ((row - 1) * 80 + (column - 1 + i)) * 2;
        image[at] = static_cast<uint8_t>(text[i]);
        image[at + 1] = attr;
    }
}

TEST_F(Chat, RepaintPlacesEachRowSendsColourChangesOnlyAndStopsBeforeTheLastTwoCells) {
    std::vector<uint8_t> image = BlankImage();
    Put(image, 1, 1, "aaa", 0x00);  // the first run of attribute 0 gets no sequence
    Put(image, 4, 1, "bbb", 0x1E);
    Put(image, 77, 23, "zzzz", 0x4F);
    Put(image, 1, 24, "status", 0x70);  // below the window: never sent
    HostTest::CallerReceived(1);
    RepaintCallerScreen(image.data(), 7, 9, 3, 0);

    // Blanks on the clear's background are the clear's own: rows 2 to 22
    // and the blanks around the text are not sent.
    const std::string expected = Sgr(0x03) + "\x1b[2J\x1b[H" + "\x1b[1;1H" + "aaa" + Sgr(0x1E) +
                                 "bbb" + "\x1b[23;77H" + Sgr(0x4F) + "zz" + Sgr(0x03) + " \b" +
                                 "\x1b[9;7H";
    EXPECT_EQ(HostTest::CallerReceived(1), expected);
    EXPECT_EQ(HostTest::RowText(1).substr(0, 6), "aaabbb");
    EXPECT_EQ(HostTest::Attr(4, 1), 0x1E);
    EXPECT_EQ(HostTest::RowText(23).substr(76), "zz  ");
    EXPECT_EQ(TextWhereX(), 7);
    EXPECT_EQ(TextWhereY(), 9);
    EXPECT_EQ(LocalAttr, 0x03);
}

TEST_F(Chat, RepaintWithoutAnsiEndsEachRowWithALineEndButAFullOne) {
    std::vector<uint8_t> image = BlankImage();
    Put(image, 1, 1, "aaa", 0x07);
    Put(image, 3, 3, "ccc", 0x07);
    Put(image, 1, 4, Repeat('d', 80), 0x07);
    Put(image, 1, 5, "e", 0x07);
    Door.AnsiEnabled = false;
    HostTest::CallerReceived(1);
    RepaintCallerScreen(image.data(), 1, 6, 7, 0);

    const std::string expected =
        "\f"
        "aaa\r\n"
        "\r\n"
        "  ccc\r\n" +
        Repeat('d', 80) + "e" + " \b";
    EXPECT_EQ(HostTest::CallerReceived(1), expected);
    EXPECT_EQ(HostTest::RowText(4), Repeat('d', 80));
    EXPECT_EQ(HostTest::RowText(5).substr(0, 1), "e");
}

}  // namespace
