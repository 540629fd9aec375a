// Terminal input decoded into PC keystrokes, and the scripted keyboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/keys.h"
#include "platform/host/testing/testing.h"
#include "platform/program.h"
#include "platform/services.h"

namespace {

using Keys = std::vector<uint8_t>;

// All of input decoded, as when no more will follow.
Keys DecodeAll(const std::string& input) {
    Keys keys;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(input.data());
    // DecodeKey returns how many bytes it used. The loop ends only because that is at least one
    // when no more input can follow, which a later test checks.
    size_t at = 0;
    while (at < input.size()) at += Host::DecodeKey(bytes + at, input.size() - at, true, keys);
    return keys;
}

TEST(HostKeys, TerminalInputDecodesToPcKeys) {
    struct Case {
        std::string input;
        Keys keys;
    };
    // A pair that starts with 0 is one extended key. "\x1b" and "d" are separate literals because
    // the hex escape would otherwise take in the d. 0xE4 is 'd' (0x64) with the top bit set and
    // gives the same pair as ESC d. A complete sequence without a key, such as "\x1b[1;5A", is
    // used up silently, and the x after it still arrives.
    const Case cases[] = {
        {"a", {'a'}},
        {"\r", {13}},
        {"\n", {13}},
        {"\x7f", {8}},
        {"\b", {8}},
        {"\x1b", {27}},
        {"\x1b\x1b", {27, 27}},
        {"\x1b[17~", {0, 0x40}},
        {"\x1b[18~", {0, 0x41}},
        {"\x1b[20~", {0, 0x43}},
        {"\x1b[21~", {0, 0x44}},
        {"\x1bOP", {0, 0x3B}},
        {"\x1bOS", {0, 0x3E}},
        {"\x1b[11~", {0, 0x3B}},
        {"\x1b[[E", {0, 0x3F}},
        {"\x1b[H", {0, 0x47}},
        {"\x1b[1~", {0, 0x47}},
        {"\x1bOH", {0, 0x47}},
        {"\x1b[F", {0, 0x4F}},
        {"\x1b[A", {0, 0x48}},
        {"\x1bOB", {0, 0x50}},
        {"\x1b[D", {0, 0x4B}},
        {"\x1b[C", {0, 0x4D}},
        {"\x1b[5~", {0, 0x49}},
        {"\x1b[6~", {0, 0x51}},
        {"\x1b[2~", {0, 0x52}},
        {"\x1b[3~", {0, 0x53}},
        {"\x1b"
         "d",
         {0, 0x20}},
        {"\x1b"
         "D",
         {0, 0x20}},
        {"\x1bq", {0, 0x10}},
        {"\x1bl", {0, 0x26}},
        {"\x1bm", {0, 0x32}},
        {"\x1bO", {0, 0x18}},
        {"\x1b[", {27, '['}},
        {"\x1b[1;5A", {}},
        {"\x1b[1;5Ax", {'x'}},
        {"\xe4", {0, 0x20}},
        {"\xfe", {0xFE}},
        {std::string(1, '\0'), {0, 0x03}},
        {"\xc3\xa9", {0x82}},
        {"\xe2\x96\xa0", {0xFE}},
        {"\xe2\x98\xba", {0x01}},
        {"\xe2\x82\xac", {}},
        {"ab\x1b[17~c\n", {'a', 'b', 0, 0x40, 'c', 13}},
    };
    for (const Case& c : cases) EXPECT_EQ(c.keys, DecodeAll(c.input)) << c.input;
}

TEST(HostKeys, AStartedSequenceWaitsForItsRestUnlessInputEnded) {
    struct Case {
        std::string input;
        // Zero means that the bytes may be the start of something longer and must be kept until
        // more arrive.
        size_t usedWhileMoreMayCome;
    };
    const Case cases[] = {
        {"\x1b", 0},
        {"\x1b[", 0},
        {"\x1b[1", 0},
        {"\x1bO", 0},
        {"\xc3", 0},
        {"\x1b"
         "d",
         2},
        {"\x1b[A", 3},
        {"a", 1},
    };
    for (const Case& c : cases) {
        Keys keys;
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.input.data());
        EXPECT_EQ(c.usedWhileMoreMayCome, Host::DecodeKey(bytes, c.input.size(), false, keys))
            << c.input;
        // The same bytes with the input ended must use at least one, or a caller that loops as
        // DecodeAll does would never finish.
        EXPECT_LT(0u, Host::DecodeKey(bytes, c.input.size(), true, keys)) << c.input;
    }
}

int exitProcedureRuns = 0;

TEST(HostKeys, TheScriptGivesExtendedKeysInTwoReadsThenEndsTheProgram) {
    HostTest::Reset();
    exitProcedureRuns = 0;
    SetExitProcedure([] { ++exitProcedureRuns; });
    HostTest::PushKeys("y");
    HostTest::PushExtendedKey(0x44);
    Keys read;
    // The extended key takes two turns of the loop, 0 and then 0x44. The ReadKey after the loop
    // finds the script empty, which ends the program with code 0 and runs the exit procedure.
    int code = HostTest::RunToExit([&] {
        while (KeyPressed()) read.push_back(ReadKey());
        ReadKey();
    });
    EXPECT_EQ((Keys{'y', 0, 0x44}), read);
    EXPECT_EQ(0, code);
    EXPECT_EQ(1, exitProcedureRuns);
}

TEST(HostKeys, TheIdleHookCanTypeWhileTheDoorWaits) {
    HostTest::Reset();
    int idle = 0;
    HostTest::SetIdleHook([&] {
        // The key is typed on the third run of the hook, after both KeyPressed calls have found
        // nothing, so ReadKey has to run the hook while it waits instead of ending the program at
        // once.
        if (++idle == 3) HostTest::PushKeys("k");
    });
    EXPECT_FALSE(KeyPressed());
    EXPECT_FALSE(KeyPressed());
    EXPECT_EQ('k', ReadKey());
    EXPECT_EQ(3, idle);
}

}  // namespace
