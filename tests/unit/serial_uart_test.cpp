// The UART driver against the 16550A and 8259A models: how it hooks and
// unhooks its interrupt line, programs the chip, receives into its ring with
// XON/XOFF and RTS toward the modem, sends, and gives the port back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fixture.h"
#include "multitask/multitask.h"
#include "platform/host/pic8259.h"
#include "platform/host/uart16550.h"
#include "serial/port.h"
#include "serial_support.h"

namespace {

constexpr uint8_t kDtr = 0x01, kRts = 0x02, kOut2 = 0x08;

uint8_t Imr(int controller) {
    return HostTest::PicState(controller).imr;
}

using SerialUart = SerialTest;

struct HookCase {
    int16_t port;
    int16_t irqOverride;
    uint8_t irq;  // the line the UART is wired to
    uint8_t vector;
    int controller;
    uint8_t maskBit;
};

// The standard line of each port, and nonstandard ones on both controllers.
// A received byte coming through proves the vector and the mask.
TEST_F(SerialUart, HooksAndUnmasksTheLineThenPutsBothBack) {
    const HookCase cases[] = {
        {1, 0, 4, 0x0C, 0, 0x10},   {2, 0, 3, 0x0B, 0, 0x08},   {3, 0, 4, 0x0C, 0, 0x10},
        {4, 0, 3, 0x0B, 0, 0x08},   {1, 5, 5, 0x0D, 0, 0x20},   {2, 7, 7, 0x0F, 0, 0x80},
        {3, 10, 10, 0x72, 1, 0x04}, {4, 15, 15, 0x77, 1, 0x80}, {1, 8, 8, 0x70, 1, 0x01},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE("port " + std::to_string(c.port) + " irq " + std::to_string(c.irq));
        HostTest::Reset();
        HostTest::SetUartIrq(c.port, c.irq);
        HostTest::AttachLine(c.port);
        const FarPtr original = GetVector(c.vector);
        const uint8_t imrBefore[2] = {Imr(0), Imr(1)};

        ComOpen(c.port, c.irqOverride);
        EXPECT_NE(original, GetVector(c.vector));
        EXPECT_EQ(imrBefore[c.controller] & ~c.maskBit, Imr(c.controller));
        EXPECT_EQ(imrBefore[1 - c.controller], Imr(1 - c.controller)) << "cascade untouched";
        HostTest::CallerSends(c.port, "Q");
        Settle(c.port);
        EXPECT_EQ("Q", ReadRing());

        ComClose();
        EXPECT_EQ(original, GetVector(c.vector));
        EXPECT_EQ(imrBefore[c.controller] | c.maskBit, Imr(c.controller));
    }
}

// Each interrupt ends with a non-specific EOI, to the second controller
// first when the line is on it, and leaves nothing in service.
TEST_F(SerialUart, EndOfInterruptOrder) {
    struct Case {
        uint8_t irq;
        std::vector<uint16_t> eoiPorts;
    };
    const Case cases[] = {{4, {0x20}}, {10, {0xA0, 0x20}}};
    for (const Case& c : cases) {
        HostTest::Reset();
        HostTest::SetUartIrq(1, c.irq);
        HostTest::AttachLine(1);
        ComOpen(1, c.irq == 4 ? 0 : c.irq);
        auto trace = Traced([] {
            HostTest::CallerSends(1, "x");
            Settle();
        });
        std::vector<uint16_t> eoiPorts;
        for (const HostTest::PortAccess& a : trace) {
            if (a.write && (a.port == 0x20 || a.port == 0xA0)) {
                EXPECT_EQ(0x20, a.value);
                eoiPorts.push_back(a.port);
            }
        }
        EXPECT_EQ(c.eoiPorts, eoiPorts) << "irq " << int(c.irq);
        EXPECT_EQ(0, HostTest::PicState(0).isr);
        EXPECT_EQ(0, HostTest::PicState(1).isr);
        EXPECT_EQ("x", ReadRing());
    }
}

// Open raises DTR, RTS and OUT2, enables the received-data interrupt, turns
// the FIFO on at 14 and writes IER once more after that; divisor and framing
// stay as they were.
TEST_F(SerialUart, OpenProgramsTheChip) {
    HostTest::AttachLine(2);
    PortOut(0x2FB, 0x80);  // DLAB
    PortOut(0x2F8, 0x30);
    PortOut(0x2F9, 0x00);
    PortOut(0x2FB, 0x1A);
    PortOut(0x2FC, 0x04);  // OUT1: modem control is ORed, not replaced
    auto trace = Traced([] { ComOpen(2); });
    HostTest::UartRegisters uart = HostTest::UartState(2);
    EXPECT_EQ(0x04 | kDtr | kRts | kOut2, uart.mcr);
    EXPECT_EQ(0x01, uart.ier);
    EXPECT_EQ(0xC1, uart.fcr);
    EXPECT_EQ(14, uart.triggerLevel);
    EXPECT_EQ(0x0030, uart.divisor);
    EXPECT_EQ(0x1A, uart.lcr);
    EXPECT_EQ(std::vector<uint8_t>{0xC1}, WritesTo(trace, 0x2FA));
    size_t fifoAt = 0, lastIer = 0;
    for (size_t i = 0; i < trace.size(); ++i) {
        if (trace[i].write && trace[i].port == 0x2FA) fifoAt = i;
        if (trace[i].write && trace[i].port == 0x2F9) lastIer = i;
    }
    EXPECT_GT(lastIer, fifoAt) << "IER is written again after the FIFO is on";
    EXPECT_EQ(std::vector<uint8_t>({0x01, 0x01}), WritesTo(trace, 0x2F9));
}

TEST_F(SerialUart, ASecondOpenIsIgnored) {
    HostTest::AttachLine(1);
    HostTest::AttachLine(2);
    ComOpen(1);
    auto trace = Traced([] { ComOpen(2); });
    EXPECT_TRUE(trace.empty());
    HostTest::CallerSends(1, "1");
    Settle(1);
    EXPECT_EQ("1", ReadRing());
}

// Rate 0 leaves the divisor as it was (12 here).
TEST_F(SerialUart, RateSetsTheDivisorAndKeepsTheFraming) {
    struct Case {
        int32_t rate;
        uint16_t divisor;
    };
    const Case cases[] = {
        {300, 384},  {1200, 96}, {2400, 0x30}, {9600, 12},  {19200, 6}, {38400, 3},
        {115200, 1}, {14400, 8}, {7200, 16},   {230400, 0}, {0, 0x0C},
    };
    HostTest::AttachLine(1);
    ComOpen(1);
    ComSetLine(7, 1, 1);
    for (const Case& c : cases) {
        PortOut(0x3FB, 0x80);
        PortOut(0x3F8, 0x0C);
        PortOut(0x3F9, 0x00);
        PortOut(0x3FB, 0x1A);
        auto trace = Traced([&] { ComSetRate(c.rate); });
        EXPECT_EQ(c.divisor, HostTest::UartState(1).divisor) << c.rate;
        EXPECT_EQ(0x1A, HostTest::UartState(1).lcr) << c.rate;
        if (c.rate == 0) {
            EXPECT_TRUE(trace.empty());
        }
    }
}

TEST_F(SerialUart, LineControlValues) {
    struct Case {
        int16_t dataBits, parity, stopBits;
        int lcr;  // -1: nothing written
    };
    const Case cases[] = {
        {8, 0, 1, 0x03}, {7, 1, 1, 0x1A}, {7, 2, 2, 0x0E}, {5, 0, 1, 0x00},
        {6, 2, 1, 0x09}, {8, 1, 2, 0x1F}, {9, 0, 1, -1},   {4, 0, 1, -1},
        {8, 3, 1, -1},   {8, -1, 1, -1},  {8, 0, 0, -1},   {8, 0, 3, -1},
    };
    HostTest::AttachLine(1);
    ComOpen(1);
    for (const Case& c : cases) {
        PortOut(0x3FB, 0x47);  // break and two stop bits with 8 data bits
        auto trace = Traced([&] { ComSetLine(c.dataBits, c.parity, c.stopBits); });
        const int expected = c.lcr < 0 ? 0x47 : c.lcr;
        EXPECT_EQ(expected, HostTest::UartState(1).lcr)
            << c.dataBits << " " << c.parity << " " << c.stopBits;
        if (c.lcr < 0) {
            EXPECT_TRUE(trace.empty());
        }
    }
}

// ComSetParams sets the speed and then the framing, and only on an open port.
TEST_F(SerialUart, ParamsOnAnOpenPortOnly) {
    HostTest::AttachLine(1);
    auto closed = Traced([] { ComSetParams(19200, 7, 2, 2); });
    EXPECT_TRUE(closed.empty());
    ComOpen(1);
    ComSetParams(19200, 7, 2, 2);
    EXPECT_EQ(6, HostTest::UartState(1).divisor);
    EXPECT_EQ(0x0E, HostTest::UartState(1).lcr);
}

TEST_F(SerialUart, FifoControlValues) {
    struct Case {
        int16_t level;
        uint8_t fcr;
        bool on;
        uint8_t trigger;
    };
    const Case cases[] = {
        {1, 0x01, true, 1},  {4, 0x41, true, 4},  {8, 0x81, true, 8},   {14, 0xC1, true, 14},
        {0, 0x00, false, 0}, {2, 0x00, false, 0}, {16, 0x00, false, 0}, {-14, 0x00, false, 0},
    };
    HostTest::AttachLine(1);
    ComOpen(1);
    for (const Case& c : cases) {
        ComSetFifo(c.level);
        HostTest::UartRegisters uart = HostTest::UartState(1);
        EXPECT_EQ(c.fcr, uart.fcr) << c.level;
        EXPECT_EQ(c.on, uart.fifoOn) << c.level;
        if (c.on) {
            EXPECT_EQ(c.trigger, uart.triggerLevel) << c.level;
        }
    }
}

// Every byte but XON and XOFF reaches the ring, in order, whether the FIFO
// brings one or many at a time.
TEST_F(SerialUart, XonAndXoffAreNotData) {
    struct Case {
        const char* received;
        const char* ring;
    };
    const Case cases[] = {
        {"a\x13", "a"},
        {"\x13z", "z"},
        {"\x11\x11", ""},
        {"ab\x13"
         "cd",
         "abcd"},
        {"\x11"
         "b\x13\x11"
         "c",
         "bc"},
        {"0123456789abcdefghij\x13klm", "0123456789abcdefghijklm"},
    };
    for (int16_t fifo : {14, 1, 0}) {
        for (const Case& c : cases) {
            HostTest::Reset();
            HostTest::AttachLine(1);
            ComOpen(1);
            ComSetFifo(fifo);
            HostTest::CallerSends(1, c.received);
            Settle();
            EXPECT_EQ(c.ring, ReadRing()) << "fifo " << fifo << ": " << c.received;
        }
    }
}

// A burst that fills the FIFO while interrupts are off, with a flow byte
// among the bytes: the handler reads on past it and empties the FIFO, so
// the interrupt line falls and the bytes after the burst come with its next
// rise. (Ending the pass at the flow byte leaves 15 bytes, above the
// trigger level: the line stays high and reception stops for good.)
TEST_F(SerialUart, AFlowByteInAFullFifoDoesNotStallReception) {
    struct Case {
        const char* name;
        std::string burst;
        const char* ring;
    };
    const Case cases[] = {
        {"XOFF first", "\x13" + std::string("ABCDEFGHIJKLMNO"), "ABCDEFGHIJKLMNOlater"},
        {"XON first", "\x11" + std::string("ABCDEFGHIJKLMNO"), "ABCDEFGHIJKLMNOlater"},
        {"XOFF and XON inside", "AB\x13" + std::string("CDEF\x11GHIJKLMN"), "ABCDEFGHIJKLMNlater"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostTest::Reset();
        HostTest::AttachLine(1);
        ComOpen(1);
        DisableInterrupts();
        HostTest::CallerSends(1, c.burst);
        Host::TheBoard().Service();
        ASSERT_EQ(16, HostTest::UartState(1).rxCount);
        EnableInterrupts();
        HostTest::CallerSends(1, "later");
        Settle();
        EXPECT_EQ(c.ring, ReadRing());
        EXPECT_EQ(0, HostTest::UartState(1).rxCount);
        EXPECT_FALSE(HostTest::UartState(1).irqDriven);
    }
}

// The handler takes what the FIFO holds while data is ready: one interrupt
// for a burst, at every trigger level.
TEST_F(SerialUart, OneInterruptTakesTheBurst) {
    for (int16_t level : {14, 8, 1}) {
        for (size_t burst : {size_t{14}, size_t{100}}) {
            HostTest::Reset();
            HostTest::AttachLine(1);
            ComOpen(1);
            ComSetFifo(level);
            const std::string bytes(burst, 'b');
            auto trace = Traced([&] {
                HostTest::CallerSends(1, bytes);
                Settle();
            });
            EXPECT_EQ(1u, WritesTo(trace, 0x20).size()) << level << " " << burst;
            EXPECT_EQ(bytes, ReadRing());
        }
    }
}

std::string Pattern(size_t count, int seed) {
    std::string bytes;
    for (size_t i = 0; bytes.size() < count; ++i) {
        char b = static_cast<char>((i * 7 + seed) & 0xFF);
        if (b != 0x11 && b != 0x13) bytes += b;
    }
    return bytes;
}

// The ring keeps arrival order across its wrap; when it holds 1023 unread
// bytes a new one is dropped and those already there stay.
TEST_F(SerialUart, RingOrderAndOverflow) {
    struct Case {
        size_t readFirst;  // bytes received and read before, to move the indices
        size_t sent;
        size_t kept;
    };
    const Case cases[] = {
        {0, 1, 1},          {0, 1023, 1023},    {0, 1024, 1023}, {0, 1500, 1023},
        {1000, 1023, 1023}, {1000, 1030, 1023}, {700, 600, 600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.readFirst) + " then " + std::to_string(c.sent));
        HostTest::Reset();
        HostTest::AttachLine(1);
        ComOpen(1);
        HostTest::CallerSends(1, Pattern(c.readFirst, 1));
        Settle();
        EXPECT_EQ(Pattern(c.readFirst, 1), ReadRing());
        const std::string sent = Pattern(c.sent, 2);
        HostTest::CallerSends(1, sent);
        Settle();
        EXPECT_EQ(sent.substr(0, c.kept), ReadRing());
        EXPECT_EQ(-1, ComReadChar());
        HostTest::CallerSends(1, "after");
        Settle();
        EXPECT_EQ("after", ReadRing()) << "reception goes on once read";
    }
}

constexpr uint16_t kMcrPort = 0x3FC;  // COM1's modem control register

// Runs the machine while the caller's bytes flow: until the line has none
// left or the UART keeps RTS off, and a few polls more.
void SettleFlow() {
    for (int i = 0;
         i < 100000 && HostTest::CallerBytesWaiting(1) > 0 && (HostTest::UartState(1).mcr & kRts);
         ++i) {
        Host::TheBoard().Service();
    }
    for (int i = 0; i < 4; ++i) Host::TheBoard().Service();
}

// Receive flow control toward the modem: the pass that leaves the ring
// with 768 unread bytes (three quarters) turns RTS off, with one write,
// and the read that leaves fewer than 256 (a quarter) turns it on again,
// with one write. A send in between raises DTR and OUT2 as ever but leaves
// RTS off. A line that ignores RTS (the default here) still loses nothing
// of what the ring took.
TEST_F(SerialUart, TheRingHoldsTheModemWhileItIsNearlyFull) {
    struct Case {
        size_t sent;
        size_t left;  // unread after the reads
        bool rtsOn;
        size_t mcrWrites;  // while receiving and reading
    };
    const Case cases[] = {
        {767, 767, true, 0}, {768, 768, false, 1}, {1000, 1000, false, 1}, {768, 256, false, 1},
        {768, 255, true, 2}, {1000, 255, true, 2}, {1000, 0, true, 2},     {700, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sent) + " sent, " + std::to_string(c.left) + " left");
        HostTest::Reset();
        HostTest::AttachLine(1);
        ComOpen(1);
        const std::string sent = Pattern(c.sent, 3);
        std::string read;
        auto trace = Traced([&] {
            HostTest::CallerSends(1, sent);
            Settle();
            while (read.size() < c.sent - c.left) read += static_cast<char>(ComReadChar());
        });
        EXPECT_EQ(c.rtsOn, (HostTest::UartState(1).mcr & kRts) != 0);
        EXPECT_EQ(c.mcrWrites, WritesTo(trace, kMcrPort).size());
        ComSendChar('x');
        EXPECT_EQ(kDtr | kOut2 | (c.rtsOn ? kRts : 0), HostTest::UartState(1).mcr);
        EXPECT_EQ(sent, read + ReadRing());
    }
}

// A flood of 8 KB through a line that keeps the caller's bytes while RTS is
// off arrives whole and in order, whether the door reads as it comes (a
// byte at a time, as the chat does, or a few hundred) or reads nothing
// until the flood is over (the sysop's shell): the ring never holds more
// than its three quarters and a FIFO's worth, and the line keeps the rest.
TEST_F(SerialUart, AFloodThroughAModemWithFlowControlArrivesWhole) {
    for (size_t readPerRound : {size_t{1}, size_t{300}, size_t{0}}) {
        SCOPED_TRACE(readPerRound);
        HostTest::Reset();
        HostTest::AttachLine(1);
        HostTest::HonourRts(1, true);
        ComOpen(1);
        const std::string sent = Pattern(8192, 4);
        HostTest::CallerSends(1, sent);
        std::string read;
        size_t mostUnread = 0;
        for (int round = 0; round < 100000 && read.size() < sent.size(); ++round) {
            SettleFlow();
            size_t unread = sent.size() - read.size() - HostTest::CallerBytesWaiting(1);
            mostUnread = std::max(mostUnread, unread);
            if (readPerRound == 0) {
                EXPECT_GE(HostTest::CallerBytesWaiting(1), sent.size() - 768 - 16);
                readPerRound = sent.size();
            }
            for (size_t i = 0; i < readPerRound && ComCharReady(); ++i) {
                read += static_cast<char>(ComReadChar());
            }
        }
        EXPECT_EQ(sent.size(), read.size());
        EXPECT_TRUE(sent == read) << "first difference at "
                                  << std::mismatch(read.begin(), read.end(), sent.begin()).first -
                                         read.begin();
        EXPECT_LE(mostUnread, 768u + 16u);
        EXPECT_TRUE(HostTest::UartState(1).mcr & kRts);
    }
}

// A string goes out a transmitter's worth per line-status read: 16 bytes
// into a 16550A's FIFO each time the holding register shows empty, one into
// a 16450's register or a 16550A's with its FIFOs off. On a line at the
// UART's speed (115200 bit/s, the virtual clock a millisecond on per poll)
// none is lost, so none was written into a full transmitter. The modem
// control lines are read once for the string, and on a line that takes the
// bytes as they come the modem status too, with one line-status read for
// each fill.
TEST_F(SerialUart, ATransmitterIsFilledPerLineStatusRead) {
    struct Case {
        const char* name;
        bool fifoChip;
        int16_t fifoLevel;
        size_t perRead;
    };
    const Case cases[] = {
        {"16550A", true, 14, 16}, {"16550A, FIFOs off", true, 0, 1}, {"16450", false, 14, 1}};
    constexpr uint16_t kThr = 0x3F8, kMcr = 0x3FC, kLsr = 0x3FD, kMsr = 0x3FE;
    const std::string text = Pattern(200, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostTest::Reset();
        if (!c.fifoChip) HostTest::UseUartWithoutFifo(1);
        HostTest::AttachLine(1);
        HostTest::PaceLine(1, true);
        ComOpen(1);
        ComSetParams(115200, 8, 0, 1);
        ComSetFifo(c.fifoLevel);
        HostTest::SetPollHook([] { HostTest::Advance(1); });
        auto trace =
            Traced([&] { ComSendString(StrRef(text.data(), static_cast<uint8_t>(text.size()))); });
        ComClose();
        HostTest::SetPollHook(nullptr);
        EXPECT_EQ(text, HostTest::CallerReceived(1));
        auto reads = [](const std::vector<HostTest::PortAccess>& accesses, uint16_t port) {
            return std::count_if(accesses.begin(), accesses.end(), [port](const auto& access) {
                return !access.write && access.port == port;
            });
        };
        size_t written = 0, mostPerRead = 0;
        for (const HostTest::PortAccess& access : trace) {
            if (access.write && access.port == kThr) mostPerRead = std::max(mostPerRead, ++written);
            if (!access.write && access.port == kLsr) written = 0;
        }
        EXPECT_EQ(c.perRead, mostPerRead);
        EXPECT_EQ(text.size(), WritesTo(trace, kThr).size());
        EXPECT_EQ(1, reads(trace, kMcr));

        HostTest::PaceLine(1, false);
        ComOpen(1);
        ComSetFifo(c.fifoLevel);
        trace =
            Traced([&] { ComSendString(StrRef(text.data(), static_cast<uint8_t>(text.size()))); });
        EXPECT_EQ(text, HostTest::CallerReceived(1));
        EXPECT_EQ(1, reads(trace, kMcr));
        EXPECT_EQ(1, reads(trace, kMsr));
        EXPECT_EQ(static_cast<long>((text.size() + c.perRead - 1) / c.perRead), reads(trace, kLsr));
    }
}

TEST_F(SerialUart, SendStringSendsInOrder) {
    HostTest::AttachLine(4);
    ComOpen(4);
    ComSendString("");
    ComSendString(
        StrRef("A\0\x13\x11\xff"
               "z",
               6));
    EXPECT_EQ(std::string("A\0\x13\x11\xff"
                          "z",
                          6),
              HostTest::CallerReceived(4));
}

TEST_F(SerialUart, CarrierIsDcd) {
    HostTest::AttachLine(3);
    ComOpen(3);
    EXPECT_TRUE(ComCarrier());
    HostTest::SetCarrier(3, false);
    EXPECT_FALSE(ComCarrier());
    HostTest::SetCarrier(3, true);
    EXPECT_TRUE(ComCarrier());
}

// Close leaves DTR on with RTS and OUT2 off, silences the chip and turns the
// FIFO off; a second close does nothing, and a closed port is not touched.
TEST_F(SerialUart, CloseLeavesDtrOnAndASecondCloseDoesNothing) {
    HostTest::AttachLine(1);
    ComOpen(1);
    ComClose();
    HostTest::UartRegisters uart = HostTest::UartState(1);
    EXPECT_EQ(kDtr, uart.mcr);
    EXPECT_EQ(0, uart.ier);
    EXPECT_FALSE(uart.fifoOn);
    EXPECT_FALSE(uart.irqDriven);
    auto trace = Traced([] {
        ComClose();
        ComSendChar('x');
        ComSetParams(9600, 8, 0, 1);
        EXPECT_FALSE(ComCharReady());
    });
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ("", HostTest::CallerReceived(1));
}

}  // namespace
