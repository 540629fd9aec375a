// The host's chip models on their own, through the port bus: the 8259A pair
// (masks, priorities, in-service bits, EOI, edge triggering, initialisation)
// and the 16550A (divisor latch, IIR priorities, FIFO trigger and time-out,
// MSR deltas, OUT2 gating, the transmitter).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/pic8259.h"
#include "platform/host/uart16550.h"
#include "serial/pic_regs.h"
#include "serial_support.h"

namespace {

// ---- 8259A ------------------------------------------------------------------

std::vector<int> taken;  // the IRQ of each interrupt body run, in order

template <int Irq>
void Record() {
    taken.push_back(Irq);
}

// Puts a recording body behind the line's vector (two bodies fit the
// machine's entry table).
void HookLine(uint8_t irq, void (*body)()) {
    SetVector(Pic::VectorOf(irq), InterruptEntry(body));
}

void Eoi(uint16_t command = 0x20) {
    PortOut(command, 0x20);
}

uint8_t ReadIsr(uint16_t command) {
    PortOut(command, 0x0B);
    return PortIn(command);
}

uint8_t ReadIrr(uint16_t command) {
    PortOut(command, 0x0A);
    return PortIn(command);
}

TEST(SerialPicModel, StartsAsTheBiosLeftIt) {
    HostTest::Reset();
    EXPECT_EQ(0xB8, PortIn(0x21));
    EXPECT_EQ(0x9D, PortIn(0xA1));
    EXPECT_EQ(0x08, Host::PicState(0).vectorBase);
    EXPECT_EQ(0x70, Host::PicState(1).vectorBase);
}

TEST(SerialPicModel, AMaskedRequestWaitsForItsUnmask) {
    HostTest::Reset();
    taken.clear();
    HookLine(5, Record<5>);
    Host::RaiseIrq(5);  // masked at start
    EnableInterrupts();
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(0x20, ReadIrr(0x20) & 0x20) << "requested all the same";
    PortOut(0x21, 0xB8 & ~0x20);
    EXPECT_EQ(std::vector<int>{5}, taken);
    Eoi();
    EnableInterrupts();
    EXPECT_EQ(std::vector<int>{5}, taken) << "a line held high is taken once";
    Host::LowerIrq(5);
    Host::RaiseIrq(5);
    EnableInterrupts();
    EXPECT_EQ((std::vector<int>{5, 5}), taken) << "a new edge is a new request";
    HostTest::Reset();
}

struct NestCase {
    uint8_t inService;
    uint8_t raised;
    bool before;  // taken before the EOI
};

// Fully nested: a line in service holds back itself and every lower
// priority until its EOI; a higher one comes through.
TEST(SerialPicModel, InServiceHoldsBackLowerLines) {
    const NestCase cases[] = {
        {3, 4, false}, {3, 1, true},  {4, 3, true},  {10, 3, false},
        {10, 1, true}, {3, 10, true}, {4, 10, true},
    };
    for (const NestCase& c : cases) {
        HostTest::Reset();
        PortOut(0x21, 0x00);
        PortOut(0xA1, 0x00);
        taken.clear();
        HookLine(c.inService, Record<100>);
        HookLine(c.raised, Record<200>);
        Host::RaiseIrq(c.inService);
        EnableInterrupts();
        ASSERT_EQ(std::vector<int>{100}, taken);
        Host::RaiseIrq(c.raised);
        EnableInterrupts();
        EXPECT_EQ(c.before, taken.size() == 2) << int(c.inService) << " then " << int(c.raised);
        if (Pic::OnSlave(c.inService)) Eoi(0xA0);
        Eoi();
        EnableInterrupts();
        EXPECT_EQ((std::vector<int>{100, 200}), taken)
            << int(c.inService) << " then " << int(c.raised);
    }
    HostTest::Reset();
}

// A line on the second controller is in service on both: the slave's EOI
// alone leaves the cascade line in service on the master.
TEST(SerialPicModel, ASlaveLineNeedsBothEois) {
    HostTest::Reset();
    PortOut(0x21, 0x00);
    PortOut(0xA1, 0x00);
    taken.clear();
    HookLine(10, Record<10>);
    HookLine(4, Record<4>);
    Host::RaiseIrq(10);
    EnableInterrupts();
    EXPECT_EQ(0x04, ReadIsr(0xA0));
    EXPECT_EQ(0x04, ReadIsr(0x20));
    Host::RaiseIrq(4);
    Eoi(0xA0);
    EnableInterrupts();
    EXPECT_EQ(0x00, ReadIsr(0xA0));
    EXPECT_EQ(0x04, ReadIsr(0x20));
    EXPECT_EQ(std::vector<int>{10}, taken);
    Eoi();
    EXPECT_EQ((std::vector<int>{10, 4}), taken);
    HostTest::Reset();
}

TEST(SerialPicModel, SpecificAndNonSpecificEoi) {
    struct Case {
        uint8_t command;
        uint8_t isrAfter;
    };
    // Lines 1 and 3 in service (3 taken first, then 1 over it).
    const Case cases[] = {{0x20, 0x08}, {0x61, 0x08}, {0x63, 0x02}, {0x65, 0x0A}};
    for (const Case& c : cases) {
        HostTest::Reset();
        PortOut(0x21, 0x00);
        HookLine(3, Record<3>);
        HookLine(1, Record<1>);
        Host::RaiseIrq(3);
        EnableInterrupts();
        Host::RaiseIrq(1);
        EnableInterrupts();
        ASSERT_EQ(0x0A, ReadIsr(0x20));
        PortOut(0x20, c.command);
        EXPECT_EQ(c.isrAfter, ReadIsr(0x20)) << std::hex << int(c.command);
    }
    HostTest::Reset();
}

// ICW1 to ICW4 reprogram the vector base; ICW1 clears the mask.
TEST(SerialPicModel, InitialisationMovesTheVectors) {
    HostTest::Reset();
    taken.clear();
    PortOut(0x20, 0x11);
    PortOut(0x21, 0x50);
    PortOut(0x21, 0x04);
    PortOut(0x21, 0x01);
    EXPECT_EQ(0x00, PortIn(0x21));
    EXPECT_EQ(0x50, Host::PicState(0).vectorBase);
    SetVector(0x53, InterruptEntry(Record<3>));
    SetVector(0x0B, InterruptEntry(Record<99>));
    Host::RaiseIrq(3);
    EnableInterrupts();
    EXPECT_EQ(std::vector<int>{3}, taken);
    HostTest::Reset();
}

// ---- 16550A -------------------------------------------------------------------

constexpr uint16_t kBase = 0x3F8;

class SerialUartModel : public ::testing::Test {
  protected:
    void SetUp() override {
        HostTest::Reset();
        HostTest::AttachLine(1);
    }
    void TearDown() override { HostTest::Reset(); }
    static uint8_t In(uint16_t reg) { return PortIn(kBase + reg); }
    static void Out(uint16_t reg, uint8_t value) { PortOut(kBase + reg, value); }
};

TEST_F(SerialUartModel, DlabSwitchesOffsetsZeroAndOne) {
    Out(3, 0x83);
    Out(0, 0x34);
    Out(1, 0x12);
    Out(3, 0x03);
    Out(1, 0x0F);
    Out(0, 'T');
    EXPECT_EQ(0x0F, In(1));
    Out(3, 0x83);
    EXPECT_EQ(0x34, In(0));
    EXPECT_EQ(0x12, In(1));
    Out(3, 0x03);
    EXPECT_EQ(0x1234, Host::UartState(1).divisor);
    Host::ServiceMachine();
    EXPECT_EQ("T", HostTest::CallerReceived(1));
}

// With every source enabled, IIR names the highest; reading IIR clears a
// THRE interrupt, reading MSR a modem-status one, reading RBR the data.
TEST_F(SerialUartModel, IirPriorities) {
    In(6);  // the deltas of the line coming up
    Out(4, 0x08);
    HostTest::CallerSends(1, "d");
    Host::ServiceMachine();
    HostTest::SetCts(1, false);
    Out(1, 0x0F);
    EXPECT_EQ(0x04, In(2));
    EXPECT_EQ('d', In(0));
    EXPECT_EQ(0x02, In(2));
    EXPECT_EQ(0x00, In(2)) << "THRE cleared by the read that named it";
    EXPECT_EQ(0x01, In(6) & 0x0F) << "delta CTS";
    EXPECT_EQ(0x01, In(2));
}

TEST_F(SerialUartModel, FifoTriggerLevelAndTimeOut) {
    struct Case {
        uint8_t fcr;
        size_t bytes;
        uint8_t iirAfterOnePoll;
        uint8_t iirAfterAQuietPoll;
    };
    const Case cases[] = {
        {0xC1, 5, 0xC1, 0xCC}, {0xC1, 14, 0xC4, 0xC4}, {0x81, 8, 0xC4, 0xC4},
        {0x81, 7, 0xC1, 0xCC}, {0x01, 1, 0xC4, 0xC4},  {0x00, 3, 0x04, 0x04},
    };
    for (const Case& c : cases) {
        HostTest::Reset();
        HostTest::AttachLine(1);
        Out(2, c.fcr);
        Out(1, 0x01);
        HostTest::CallerSends(1, std::string(c.bytes, 'f'));
        Host::ServiceMachine();
        EXPECT_EQ(c.iirAfterOnePoll, In(2)) << std::hex << int(c.fcr) << " " << c.bytes;
        Host::ServiceMachine();
        EXPECT_EQ(c.iirAfterAQuietPoll, In(2)) << std::hex << int(c.fcr) << " " << c.bytes;
    }
    HostTest::Reset();
    HostTest::AttachLine(1);
    Out(2, 0xC1);
    Out(1, 0x01);
    HostTest::CallerSends(1, "ab");
    Host::ServiceMachine();
    Host::ServiceMachine();
    ASSERT_EQ(0xCC, In(2));
    EXPECT_EQ('a', In(0));
    EXPECT_EQ(0xC1, In(2)) << "a read restarts the time-out";
    Host::ServiceMachine();
    Host::ServiceMachine();
    EXPECT_EQ(0xCC, In(2));
}

TEST_F(SerialUartModel, ModemStatusDeltas) {
    struct Case {
        bool carrier, cts;
        uint8_t msr;
    };
    const Case cases[] = {
        {true, true, 0xB0},  {false, true, 0x38}, {false, false, 0x21},
        {true, false, 0xA8}, {true, true, 0xB1},
    };
    In(6);
    for (const Case& c : cases) {
        HostTest::SetCarrier(1, c.carrier);
        HostTest::SetCts(1, c.cts);
        EXPECT_EQ(c.msr, In(6)) << c.carrier << c.cts;
        EXPECT_EQ(c.msr & 0xF0, In(6)) << "deltas cleared by the read";
    }
}

// A pending interrupt reaches the IRQ line only with OUT2.
TEST_F(SerialUartModel, Out2GatesTheInterrupt) {
    Out(1, 0x02);
    EXPECT_EQ(0x02, In(2) & 0x0F);
    Out(1, 0x00);
    Out(1, 0x02);  // THRE interrupt pending again
    EXPECT_FALSE(Host::UartState(1).irqDriven);
    EXPECT_EQ(0, Host::PicState(0).irr & 0x10);
    Out(4, 0x08);
    EXPECT_TRUE(Host::UartState(1).irqDriven);
    EXPECT_EQ(0x10, Host::PicState(0).irr & 0x10);
    Out(4, 0x00);
    EXPECT_EQ(0, Host::PicState(0).irr & 0x10);
}

TEST_F(SerialUartModel, TransmitterHoldsWhatTheLineRefuses) {
    HostTest::HoldTransmit(1, true);
    Out(0, 'a');
    Host::ServiceMachine();
    EXPECT_EQ(0x00, In(5) & 0x60);
    Out(0, 'b');  // the holding register is full: lost
    HostTest::HoldTransmit(1, false);
    Host::ServiceMachine();
    EXPECT_EQ(0x60, In(5) & 0x60);
    EXPECT_EQ("a", HostTest::CallerReceived(1));

    Out(2, 0x07);
    HostTest::HoldTransmit(1, true);
    for (char ch = 'A'; ch <= 'Q'; ++ch) Out(0, static_cast<uint8_t>(ch));
    HostTest::HoldTransmit(1, false);
    Host::ServiceMachine();
    EXPECT_EQ("ABCDEFGHIJKLMNOP", HostTest::CallerReceived(1)) << "16 in the FIFO, the 17th lost";
}

// Without the FIFO one byte waits in the receiver; the rest stay on the line.
TEST_F(SerialUartModel, ReceiverTakesAtItsPace) {
    HostTest::CallerSends(1, "xyz");
    Host::ServiceMachine();
    EXPECT_EQ(2u, HostTest::CallerBytesWaiting(1));
    EXPECT_EQ(0x01, In(5) & 0x01);
    EXPECT_EQ('x', In(0));
    Host::ServiceMachine();
    EXPECT_EQ('y', In(0));
    Host::ServiceMachine();
    EXPECT_EQ('z', In(0));
    EXPECT_EQ(0x00, In(5) & 0x01);
}

}  // namespace
