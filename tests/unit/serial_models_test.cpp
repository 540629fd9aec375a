// The host's chip models on their own, through the port bus: the 8259A pair
// (masks, priorities, in-service bits, EOI, edge triggering, initialisation)
// and the 16550A (divisor latch, IIR priorities, FIFO trigger and time-out,
// MSR deltas, OUT2 gating, the transmitter, overrun and pacing), and how an
// edge-triggered line stalls when a handler leaves the FIFO full.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/pic8259.h"
#include "platform/host/uart16550.h"
#include "platform/pic_regs.h"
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
    EXPECT_EQ(0x08, HostTest::PicState(0).vectorBase);
    EXPECT_EQ(0x70, HostTest::PicState(1).vectorBase);
}

TEST(SerialPicModel, AMaskedRequestWaitsForItsUnmask) {
    HostTest::Reset();
    taken.clear();
    HookLine(5, Record<5>);
    Host::TheBoard().Pics().Raise(5);  // masked at start
    EnableInterrupts();
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(0x20, ReadIrr(0x20) & 0x20) << "requested all the same";
    PortOut(0x21, 0xB8 & ~0x20);
    EXPECT_EQ(std::vector<int>{5}, taken);
    Eoi();
    EnableInterrupts();
    EXPECT_EQ(std::vector<int>{5}, taken) << "a line held high is taken once";
    Host::TheBoard().Pics().Lower(5);
    Host::TheBoard().Pics().Raise(5);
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
        Host::TheBoard().Pics().Raise(c.inService);
        EnableInterrupts();
        ASSERT_EQ(std::vector<int>{100}, taken);
        Host::TheBoard().Pics().Raise(c.raised);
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
    Host::TheBoard().Pics().Raise(10);
    EnableInterrupts();
    EXPECT_EQ(0x04, ReadIsr(0xA0));
    EXPECT_EQ(0x04, ReadIsr(0x20));
    Host::TheBoard().Pics().Raise(4);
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
        Host::TheBoard().Pics().Raise(3);
        EnableInterrupts();
        Host::TheBoard().Pics().Raise(1);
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
    EXPECT_EQ(0x50, HostTest::PicState(0).vectorBase);
    SetVector(0x53, InterruptEntry(Record<3>));
    SetVector(0x0B, InterruptEntry(Record<99>));
    Host::TheBoard().Pics().Raise(3);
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
    // COM1 paced at 2400 bits per second, 8N1 (divisor 48), its FIFOs on.
    static void PaceAt2400WithFifo() {
        HostTest::PaceLine(1, true);
        Out(3, 0x83);
        Out(0, 48);
        Out(1, 0);
        Out(3, 0x03);
        Out(2, 0x07);
    }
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
    EXPECT_EQ(0x1234, HostTest::UartState(1).divisor);
    Host::TheBoard().Service();
    EXPECT_EQ("T", HostTest::CallerReceived(1));
}

// With every source enabled, IIR names the highest; reading IIR clears a
// THRE interrupt, reading MSR a modem-status one, reading RBR the data.
TEST_F(SerialUartModel, IirPriorities) {
    In(6);  // the deltas of the line coming up
    Out(4, 0x08);
    HostTest::CallerSends(1, "d");
    Host::TheBoard().Service();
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
        Host::TheBoard().Service();
        EXPECT_EQ(c.iirAfterOnePoll, In(2)) << std::hex << int(c.fcr) << " " << c.bytes;
        Host::TheBoard().Service();
        EXPECT_EQ(c.iirAfterAQuietPoll, In(2)) << std::hex << int(c.fcr) << " " << c.bytes;
    }
    HostTest::Reset();
    HostTest::AttachLine(1);
    Out(2, 0xC1);
    Out(1, 0x01);
    HostTest::CallerSends(1, "ab");
    Host::TheBoard().Service();
    Host::TheBoard().Service();
    ASSERT_EQ(0xCC, In(2));
    EXPECT_EQ('a', In(0));
    EXPECT_EQ(0xC1, In(2)) << "a read restarts the time-out";
    Host::TheBoard().Service();
    Host::TheBoard().Service();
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
    EXPECT_FALSE(HostTest::UartState(1).irqDriven);
    EXPECT_EQ(0, HostTest::PicState(0).irr & 0x10);
    Out(4, 0x08);
    EXPECT_TRUE(HostTest::UartState(1).irqDriven);
    EXPECT_EQ(0x10, HostTest::PicState(0).irr & 0x10);
    Out(4, 0x00);
    EXPECT_EQ(0, HostTest::PicState(0).irr & 0x10);
}

TEST_F(SerialUartModel, TransmitterHoldsWhatTheLineRefuses) {
    HostTest::HoldTransmit(1, true);
    Out(0, 'a');
    Host::TheBoard().Service();
    EXPECT_EQ(0x00, In(5) & 0x60);
    Out(0, 'b');  // the holding register is full: lost
    HostTest::HoldTransmit(1, false);
    Host::TheBoard().Service();
    EXPECT_EQ(0x60, In(5) & 0x60);
    EXPECT_EQ("a", HostTest::CallerReceived(1));

    Out(2, 0x07);
    HostTest::HoldTransmit(1, true);
    for (char ch = 'A'; ch <= 'Q'; ++ch) Out(0, static_cast<uint8_t>(ch));
    HostTest::HoldTransmit(1, false);
    Host::TheBoard().Service();
    EXPECT_EQ("ABCDEFGHIJKLMNOP", HostTest::CallerReceived(1)) << "16 in the FIFO, the 17th lost";
}

// Without the FIFO one byte waits in the receiver; the rest stay on the line.
TEST_F(SerialUartModel, ReceiverTakesAtItsPace) {
    HostTest::CallerSends(1, "xyz");
    Host::TheBoard().Service();
    EXPECT_EQ(2u, HostTest::CallerBytesWaiting(1));
    EXPECT_EQ(0x01, In(5) & 0x01);
    EXPECT_EQ('x', In(0));
    Host::TheBoard().Service();
    EXPECT_EQ('y', In(0));
    Host::TheBoard().Service();
    EXPECT_EQ('z', In(0));
    EXPECT_EQ(0x00, In(5) & 0x01);
}

// A burst while the program has interrupts off fills the FIFO to its 16
// bytes; the rest wait on an unpaced line.
TEST_F(SerialUartModel, ABurstFillsTheFifoWhileInterruptsAreOff) {
    Out(2, 0xC1);
    Out(1, 0x01);
    Out(4, 0x08);
    DisableInterrupts();
    HostTest::CallerSends(1, std::string(20, 'b'));
    Host::TheBoard().Service();
    Host::TheBoard().Service();
    EXPECT_EQ(16, HostTest::UartState(1).rxCount);
    EXPECT_EQ(4u, HostTest::CallerBytesWaiting(1));
    EXPECT_EQ(0x00, HostTest::UartState(1).lsr & 0x02) << "no overrun";
    EXPECT_TRUE(HostTest::UartState(1).irqDriven);
    EnableInterrupts();
}

// A paced line brings one byte a character time (9600 bits per second,
// 8N1: 1.04 ms); with the FIFO full and interrupts off the next is lost and
// sets the overrun bit, which the LSR read clears (and which raises a
// line-status interrupt when enabled). Without the FIFO the newest byte
// replaces the unread one. With interrupts on, a late poll delays the bytes
// that find the receiver full instead.
TEST_F(SerialUartModel, APacedLineOverrunsAFullReceiver) {
    struct Case {
        uint8_t fcr;
        uint32_t ms;
        uint8_t count;
        uint8_t iir;  // low four bits
        const char* read;
        bool overrun;
        bool interruptsOn;
    };
    const Case cases[] = {
        {0xC1, 5, 4, 0x01, "abcd", false, false},
        {0xC1, 16, 15, 0x04, "abcdefghijklmno", false, false},
        {0xC1, 17, 16, 0x04, "abcdefghijklmnop", false, false},
        {0xC1, 30, 16, 0x06, "abcdefghijklmnop", true, false},
        {0x00, 1, 0, 0x01, "", false, false},
        {0x00, 2, 1, 0x04, "a", false, false},
        {0x00, 5, 1, 0x06, "d", true, false},
        {0xC1, 30, 16, 0x04, "abcdefghijklmnop", false, true},
        {0x00, 5, 1, 0x04, "a", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fcr) + " after " + std::to_string(c.ms) + " ms");
        HostTest::Reset();
        HostTest::AttachLine(1);
        HostTest::PaceLine(1, true);
        Out(2, c.fcr);
        Out(1, 0x05);
        Host::TheBoard().Service();
        HostTest::CallerSends(1, "abcdefghijklmnopqrstuvwxyz");
        if (!c.interruptsOn) DisableInterrupts();
        Host::TheBoard().Service();
        HostTest::Advance(c.ms);
        Host::TheBoard().Service();
        EnableInterrupts();
        EXPECT_EQ(c.count, HostTest::UartState(1).rxCount);
        EXPECT_EQ(c.iir, In(2) & 0x0F);
        EXPECT_EQ(c.overrun ? 0x02 : 0x00, In(5) & 0x02);
        EXPECT_EQ(0x00, In(5) & 0x02) << "cleared by the read";
        std::string read;
        while (In(5) & 0x01) read += static_cast<char>(In(0));
        EXPECT_EQ(c.read, read);
    }
}

// While bytes keep coming on a paced line, the host's waits may last until
// the receiver would be full (9600 bits per second: 1.04 ms a byte); with
// none coming there is no deadline.
TEST_F(SerialUartModel, AFillingReceiverSetsTheWaitsDeadline) {
    HostTest::PaceLine(1, true);
    Out(2, 0xC1);
    Host::TheBoard().Service();
    EXPECT_EQ(-1, Host::TheBoard().ReceiverDeadlineNs());
    HostTest::CallerSends(1, "abcdefghij");
    Host::TheBoard().Service();
    EXPECT_NEAR(16.67e6, Host::TheBoard().ReceiverDeadlineNs(), 0.01e6) << "16 bytes of room";
    HostTest::Advance(5);
    Host::TheBoard().Service();
    EXPECT_EQ(4, HostTest::UartState(1).rxCount);
    EXPECT_NEAR(11.67e6, Host::TheBoard().ReceiverDeadlineNs(), 0.01e6)
        << "12 of room, 0.83 ms into the next";
    HostTest::Advance(20);
    Host::TheBoard().Service();
    Host::TheBoard().Service();
    EXPECT_EQ(10, HostTest::UartState(1).rxCount);
    EXPECT_EQ(-1, Host::TheBoard().ReceiverDeadlineNs());
}

// A paced transmitter takes a character time a byte: at 2400 bits per
// second, 8N1, 4.17 ms.
TEST_F(SerialUartModel, APacedTransmitterSendsAtTheLineSpeed) {
    PaceAt2400WithFifo();
    for (char ch : std::string("abc")) Out(0, static_cast<uint8_t>(ch));
    Host::TheBoard().Service();
    EXPECT_EQ("", HostTest::CallerReceived(1));
    EXPECT_EQ(0x00, In(5) & 0x20);
    HostTest::Advance(5);
    Host::TheBoard().Service();
    EXPECT_EQ("a", HostTest::CallerReceived(1));
    HostTest::Advance(8);
    Host::TheBoard().Service();
    EXPECT_EQ("bc", HostTest::CallerReceived(1));
    EXPECT_EQ(0x60, In(5) & 0x60);
}

// The board's idle wait ends by the paced transmitter's next byte, so that
// the end of what the door sent goes out while it waits for a key rather
// than at its next wake-up.
TEST_F(SerialUartModel, AnIdleWaitEndsWhenAPacedTransmitterHasAByteDue) {
    PaceAt2400WithFifo();
    Host::TheBoard().Loop().IdleWait();
    EXPECT_GT(HostTest::LastIdleSleepNs(), 100e6) << "nothing to send, no deadline";
    for (char ch : std::string("abc")) Out(0, static_cast<uint8_t>(ch));
    Host::TheBoard().Loop().IdleWait();
    EXPECT_NEAR(4.17e6, HostTest::LastIdleSleepNs(), 0.01e6) << "a character time at 2400";
    std::string received;
    for (int wait = 0; wait < 3; ++wait) {
        HostTest::Advance(static_cast<int>(HostTest::LastIdleSleepNs() / 1000000) + 1);
        Host::TheBoard().Service();
        received += HostTest::CallerReceived(1);
        Host::TheBoard().Loop().IdleWait();
    }
    EXPECT_EQ("abc", received);
    EXPECT_GT(HostTest::LastIdleSleepNs(), 100e6) << "all sent, no deadline";
}

// The time-out on a paced line comes four character times after the
// receiver last moved (9600 bits per second: 4.2 ms).
TEST_F(SerialUartModel, APacedTimeOutWaitsFourCharacterTimes) {
    HostTest::PaceLine(1, true);
    Out(2, 0xC1);
    Out(1, 0x01);
    HostTest::CallerSends(1, "ab");
    Host::TheBoard().Service();
    HostTest::Advance(3);
    Host::TheBoard().Service();
    HostTest::Advance(3);
    Host::TheBoard().Service();
    EXPECT_EQ(0xC1, In(2)) << "6 ms after the start, 3.9 after the last byte";
    HostTest::Advance(2);
    Host::TheBoard().Service();
    EXPECT_EQ(0xCC, In(2));
}

// The receive handlers of the stall below: both take what the FIFO holds
// while data is ready into `stored`, but the first ends its pass at an
// XOFF. Both end with the EOI.
std::string stored;

void TakeByte(uint8_t byte) {
    stored += static_cast<char>(byte);
}

void EndsItsPassAtXoff() {
    if ((PortIn(kBase + 2) & 0x07) == 0x04) {
        do {
            uint8_t byte = PortIn(kBase);
            if (byte == 0x13) break;
            TakeByte(byte);
        } while (PortIn(kBase + 5) & 0x01);
    }
    PortOut(0x20, 0x20);
}

void ReadsOnPastXoff() {
    if ((PortIn(kBase + 2) & 0x07) == 0x04) {
        do {
            uint8_t byte = PortIn(kBase);
            if (byte != 0x13) TakeByte(byte);
        } while (PortIn(kBase + 5) & 0x01);
    }
    PortOut(0x20, 0x20);
}

// Sixteen bytes, XOFF first, come in while interrupts are off. A handler
// that ends its pass at the XOFF leaves 15 in the FIFO, above the trigger
// level of 14, so the interrupt output stays high and the 8259A never sees
// another edge: nothing more is ever taken. One that reads on takes all,
// and the bytes after them come with the next edges.
TEST_F(SerialUartModel, AHandlerThatLeavesTheTriggerLevelStallsTheLine) {
    struct Case {
        void (*handler)();
        const char* received;
        bool driven;
    };
    const std::string burst =
        "\x13"
        "ABCDEFGHIJKLMNO";
    const Case cases[] = {
        {EndsItsPassAtXoff, "", true},
        {ReadsOnPastXoff, "ABCDEFGHIJKLMNOlater", false},
    };
    for (const Case& c : cases) {
        HostTest::Reset();
        HostTest::AttachLine(1);
        stored.clear();
        SetVector(0x0C, InterruptEntry(c.handler));
        Out(2, 0xC1);
        Out(1, 0x01);
        Out(4, 0x08);
        PortOut(0x21, 0xB8 & ~0x10);
        DisableInterrupts();
        HostTest::CallerSends(1, burst);
        Host::TheBoard().Service();
        ASSERT_EQ(16, HostTest::UartState(1).rxCount);
        EnableInterrupts();
        HostTest::CallerSends(1, "later");
        Settle();
        EXPECT_EQ(c.received, stored);
        EXPECT_EQ(c.driven, HostTest::UartState(1).irqDriven);
        EXPECT_EQ(0, HostTest::PicState(0).isr);
    }
}

}  // namespace
