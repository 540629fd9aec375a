// The emulated board: vectors, interrupt entries, IRQ delivery at platform
// calls, the port bus and the software-interrupt answers.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "platform/host/board.h"
#include "platform/host/testing/testing.h"
#include "platform/services.h"

namespace {

int bodyRuns = 0;
bool flagInBody = true;
// Ends the interrupt at both controllers, as a handler of a slave line must.
void CountingBody() {
    ++bodyRuns;
    flagInBody = Host::TheBoard().InterruptsOn();
    PortOut(0xA0, 0x20);
    PortOut(0x20, 0x20);
}

// Every line of the 8259A pair unmasked.
void OpenEveryLine() {
    PortOut(0x21, 0x00);
    PortOut(0xA1, 0x00);
}
void OtherBody() {}
void ThirdBody() {}

class HostMachine : public ::testing::Test {
  protected:
    void SetUp() override {
        HostTest::Reset();
        OpenEveryLine();
        bodyRuns = 0;
        flagInBody = true;
    }
};

TEST_F(HostMachine, VectorsStartDistinctAndResetPutsThemBack) {
    std::set<FarPtr> seen;
    for (int vector = 0; vector < 256; ++vector) seen.insert(GetVector(vector));
    EXPECT_EQ(256u, seen.size());
    EXPECT_EQ(0u, seen.count(0));
    FarPtr original = GetVector(0x0C);
    SetVector(0x0C, 0x12345678);
    EXPECT_EQ(0x12345678u, GetVector(0x0C));
    HostTest::Reset();
    EXPECT_EQ(original, GetVector(0x0C));
}

TEST_F(HostMachine, EachBodyHasOneEntryWhileSlotsLast) {
    FarPtr first = InterruptEntry(CountingBody);
    FarPtr second = InterruptEntry(OtherBody);
    EXPECT_NE(first, second);
    EXPECT_EQ(first, InterruptEntry(CountingBody));
    EXPECT_EQ(0u, InterruptEntry(ThirdBody));
    for (int vector = 0; vector < 256; ++vector) {
        EXPECT_NE(first, GetVector(vector));
        EXPECT_NE(second, GetVector(vector));
    }
}

TEST_F(HostMachine, IrqLinesReachTheirVectors) {
    const std::pair<uint8_t, uint8_t> cases[] = {
        {0, 0x08}, {3, 0x0B}, {4, 0x0C}, {7, 0x0F}, {8, 0x70}, {10, 0x72}, {15, 0x77},
    };
    for (const auto& [line, vector] : cases) {
        HostTest::Reset();
        OpenEveryLine();
        bodyRuns = 0;
        SetVector(vector, InterruptEntry(CountingBody));
        Host::TheBoard().Pics().Raise(line);
        EnableInterrupts();
        EXPECT_EQ(1, bodyRuns) << "IRQ " << int(line);
    }
}

TEST_F(HostMachine, AnIrqWaitsForTheFlagAndAPlatformCall) {
    SetVector(0x0C, InterruptEntry(CountingBody));
    Host::TheBoard().Pics().Raise(4);
    EXPECT_EQ(0, bodyRuns);
    DisableInterrupts();
    PortIn(0x3FD);
    KeyPressed();
    EXPECT_EQ(0, bodyRuns);
    EnableInterrupts();
    EXPECT_EQ(1, bodyRuns);
    EXPECT_FALSE(flagInBody);
    EXPECT_TRUE(Host::TheBoard().InterruptsOn());

    Host::TheBoard().Pics().Lower(4);
    Host::TheBoard().Pics().Raise(4);
    PortOut(0x3F9, 0);
    EXPECT_EQ(2, bodyRuns);
    Host::TheBoard().Pics().Lower(4);
    Host::TheBoard().Pics().Raise(4);
    Host::TheBoard().Pics().Lower(4);  // withdrawn before the CPU took it
    KeyPressed();
    EXPECT_EQ(2, bodyRuns);
}

// The halt turns the flag on, so a line raised while it was off is taken
// there and then; the halt with nothing pending waits (at once under the
// tests) and returns with the flag on.
TEST_F(HostMachine, TheHaltEnablesInterruptsAndTakesWhatIsPending) {
    SetVector(0x0C, InterruptEntry(CountingBody));
    DisableInterrupts();
    Host::TheBoard().Pics().Raise(4);
    int waits = HostTest::IdleWaits();
    WaitForInterrupt();
    EXPECT_EQ(1, bodyRuns);
    EXPECT_TRUE(Host::TheBoard().InterruptsOn());
    EXPECT_EQ(waits, HostTest::IdleWaits());  // the pending interrupt ended it

    DisableInterrupts();
    WaitForInterrupt();
    EXPECT_EQ(1, bodyRuns);
    EXPECT_TRUE(Host::TheBoard().InterruptsOn());
    EXPECT_EQ(waits + 1, HostTest::IdleWaits());
    EXPECT_EQ(2, HostTest::Halts());
}

// A card at 300h-303h that answers each read with the port's low byte
// turned over and keeps what is written.
struct Card final : Host::PortDevice {
    uint8_t In(uint16_t port) override { return static_cast<uint8_t>(port & 0xFF) ^ 0x5A; }
    void Out(uint16_t port, uint8_t value) override { writes.push_back({port, value}); }
    std::vector<std::pair<uint16_t, uint8_t>> writes;
};

TEST_F(HostMachine, PortsGoToTheDeviceThatClaimsThem) {
    Card card;
    Host::TheBoard().Attach(0x300, 4, card);
    EXPECT_EQ(0x5A, PortIn(0x300));
    EXPECT_EQ((0x03 ^ 0x5A), PortIn(0x303));
    EXPECT_EQ(0xFF, PortIn(0x304));
    EXPECT_EQ(0xFF, PortIn(0x2F7));  // 0x2F8-0x2FF is COM2
    PortOut(0x302, 0x81);
    PortOut(0x304, 0x82);
    EXPECT_EQ((std::vector<std::pair<uint16_t, uint8_t>>{{0x302, 0x81}}), card.writes);
    HostTest::Reset();  // the board lets go of the card
}

TEST_F(HostMachine, SoftwareInterruptsAnswerAsDos5UnderAMultitasker) {
    struct Case {
        uint8_t vector;
        uint16_t ax;
        uint16_t answer;
    };
    const Case cases[] = {
        {0x21, 0x2B01, 0x2BFF},  // no DESQview
        {0x2F, 0x1600, 0x1604},  // Windows in enhanced mode, so the idle door yields
        {0x21, 0x3000, 0x0005},  // DOS 5.0
        {0x21, 0x30FF, 0x0005}, {0x21, 0x2B00, 0x2B00},
        {0x2F, 0x1680, 0x1600},  // the time slice released
        {0x15, 0x1000, 0x1000},
    };
    for (const Case& c : cases) {
        Registers regs{c.ax, 0x1111, 0x4445, 0x5351, 0, 0, 0};
        SoftwareInterrupt(c.vector, regs);
        EXPECT_EQ(c.answer, regs.ax) << std::hex << int(c.vector) << " " << c.ax;
        EXPECT_EQ(0x4445, regs.cx);
    }
}

TEST_F(HostMachine, TheTestHookAnswersFirst) {
    std::vector<uint16_t> calls;
    HostTest::SetSoftwareInterrupts([&](uint8_t vector, Registers& regs) {
        calls.push_back(regs.ax);
        if (vector != 0x2F) return false;
        regs.ax = 0x1603;
        return true;
    });
    Registers windows{0x1600, 0, 0, 0, 0, 0, 0};
    Registers version{0x3000, 0, 0, 0, 0, 0, 0};
    SoftwareInterrupt(0x2F, windows);
    SoftwareInterrupt(0x21, version);
    EXPECT_EQ(0x1603, windows.ax);
    EXPECT_EQ(0x0005, version.ax);
    EXPECT_EQ((std::vector<uint16_t>{0x1600, 0x3000}), calls);
    Os2Idle();
    EXPECT_EQ(1, HostTest::Os2Idles());
}

}  // namespace
