// The serial port through a FOSSIL driver: found at ComOpen unless
// KESTOR_FOSSIL is "no", it then carries every byte, the carrier and DTR,
// and the door leaves the UART, the interrupt controllers and the vectors
// alone. Its send waits keep the run's hold budget and the sysop's F9.
#include <stdlib.h>

#include <string>
#include <vector>

#include "control/output.h"
#include "platform/fossil_regs.h"
#include "platform/host/fossil.h"
#include "platform/host/uart16550.h"
#include "platform/program.h"
#include "platform/uart_regs.h"
#include "run/startup.h"
#include "screen_support.h"
#include "serial_support.h"

namespace {

// The port is closed while the driver is still there: a machine reset
// takes the driver away, and a close would then wait for its output on a
// clock that stands still.
class SerialFossil : public SerialTest {
  protected:
    void TearDown() override {
        unsetenv("KESTOR_FOSSIL");
        Restart();
    }
    static void Restart() {
        HostTest::SetPollHook(nullptr);
        ComClose();
        HostTest::Reset();
    }
};

// A UART port of any COM port or a port of either interrupt controller.
bool UartOrPicPort(uint16_t port) {
    for (const Uart::ComPortWiring& wiring : Uart::kComPorts) {
        if (port >= wiring.base && port < wiring.base + Uart::kRegisterCount) return true;
    }
    return port == 0x20 || port == 0x21 || port == 0xA0 || port == 0xA1;
}

// The interrupt vectors of COM1's and COM2's standard lines.
constexpr uint8_t kComVectors[] = {0x0C, 0x0B};

TEST_F(SerialFossil, TheDriverServesThePortUnlessTheSettingSaysNo) {
    struct Case {
        const char* name;
        int16_t port;
        bool driverLine;      // the port's line is the driver's, not the UART's
        const char* setting;  // KESTOR_FOSSIL; null: unset
        bool viaDriver;
    };
    const Case cases[] = {
        {"COM1 with a driver", 1, true, nullptr, true},
        {"COM2 with a driver", 2, true, nullptr, true},
        {"a driver, KESTOR_FOSSIL=no", 1, true, "no", false},
        {"a driver, KESTOR_FOSSIL=yes", 1, true, "yes", true},
        {"no driver", 1, false, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Restart();
        if (c.setting != nullptr) {
            setenv("KESTOR_FOSSIL", c.setting, 1);
        } else {
            unsetenv("KESTOR_FOSSIL");
        }
        if (c.driverLine) {
            HostTest::AttachFossilLine(c.port);
        } else {
            HostTest::AttachLine(c.port);
        }
        const FarPtr lineVector = GetVector(kComVectors[c.port - 1]);
        ComOpen(c.port);
        EXPECT_EQ(c.viaDriver, HostTest::FossilState(c.port).open);
        EXPECT_EQ(c.viaDriver, lineVector == GetVector(kComVectors[c.port - 1]));
        ComClose();
    }
}

// Open, speed and framing, sending, receiving, the carrier and the close
// touch no UART or controller port and no vector, whatever the IRQ
// argument says; the caller gets the bytes and the door his, and DTR stays
// on after the close.
TEST_F(SerialFossil, EverythingGoesThroughTheDriver) {
    for (int16_t irq : {0, 5, 10}) {
        SCOPED_TRACE(irq);
        Restart();
        Door.IrqOverride = irq;
        HostTest::AttachFossilLine(1);
        std::vector<FarPtr> vectors;
        for (int v = 0; v < 256; ++v) vectors.push_back(GetVector(static_cast<uint8_t>(v)));
        std::string read;
        bool carrier = true, noCarrier = true;
        std::vector<HostTest::PortAccess> trace = Traced([&] {
            ComOpen(1);
            ComSetParams(2400, 8, 0, 1);
            ComSetFifo(14);
            ComSendString("hello");
            HostTest::CallerSends(1, "ab\r");
            read = ReadRing();
            carrier = ComCarrier();
            HostTest::SetCarrier(1, false);
            noCarrier = ComCarrier();
            ComClose();
        });
        for (const HostTest::PortAccess& access : trace) {
            EXPECT_FALSE(UartOrPicPort(access.port)) << std::hex << access.port;
        }
        for (int v = 0; v < 256; ++v) EXPECT_EQ(vectors[v], GetVector(static_cast<uint8_t>(v)));
        EXPECT_EQ("hello", HostTest::CallerReceived(1));
        EXPECT_EQ("ab\r", read);
        EXPECT_TRUE(carrier);
        EXPECT_FALSE(noCarrier);
        HostTest::FossilPortState state = HostTest::FossilState(1);
        EXPECT_FALSE(state.open);
        EXPECT_TRUE(state.dtr);
        EXPECT_EQ(Fossil::Flow::kXonXoffSend | Fossil::Flow::kCtsRts, state.flowControl);
    }
}

// The driver gets a speed only when it has a code for it, with the framing
// in the same call; a port of the driver's needs no divisor.
TEST_F(SerialFossil, SpeedsTheDriverKnowsAreSet) {
    struct Case {
        int32_t rate;
        int16_t dataBits, parity, stopBits;
        uint8_t params;  // 0xFF: none set
    };
    const Case cases[] = {
        {2400, 8, 0, 1, 0xA3}, {19200, 8, 0, 1, 0x03}, {38400, 7, 1, 1, 0x3A},
        {300, 7, 2, 2, 0x4E},  {57600, 8, 0, 1, 0xFF}, {0, 8, 0, 1, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        Restart();
        HostTest::AttachFossilLine(1);
        ComOpen(1);
        const uint16_t divisor = HostTest::UartState(1).divisor;
        ComSetParams(c.rate, c.dataBits, c.parity, c.stopBits);
        EXPECT_EQ(c.params, HostTest::FossilState(1).params);
        EXPECT_EQ(divisor, HostTest::UartState(1).divisor);
    }
}

// The ways a caller holds the output of a driver's port: CTS down, XOFF,
// and a line that takes nothing.
const Hold kDriverHolds[] = {
    {"CTS off", [] { HostTest::SetCts(1, false); }},
    {"XOFF", [] { HostTest::CallerSends(1, "\x13"); }},
    {"the line takes nothing", [] { HostTest::HoldTransmit(1, true); }},
};

// A held byte waits through what is left of the run's 2160-tick budget and
// is dropped, giving its time away meanwhile; the next held byte goes at
// once. A released hold lets the byte through.
TEST_F(SerialFossil, HeldSendsKeepTheRunsBudget) {
    for (const Hold& hold : kDriverHolds) {
        SCOPED_TRACE(hold.name);
        Restart();
        HostTest::AttachFossilLine(1);
        ComOpen(1);
        ComSendChar('f');
        EXPECT_EQ("f", HostTest::CallerReceived(1));
        hold.apply();
        HostTest::SetPollHook([] { HostTest::Advance(1); });
        uint32_t start = TicksNow();
        ComSendChar('S');
        uint32_t waited = TicksSince(start);
        start = TicksNow();
        ComSendChar('T');
        uint32_t second = TicksSince(start);
        HostTest::SetPollHook(nullptr);
        EXPECT_GE(waited, 2160u);
        EXPECT_LE(waited, 2166u);
        EXPECT_LE(second, 1u);
        EXPECT_GT(HostTest::Halts(), 100);
        EXPECT_EQ("", HostTest::CallerReceived(1));
    }
    Restart();
    HostTest::AttachFossilLine(1);
    ComOpen(1);
    HostTest::CallerSends(1, "\x13");
    HostTest::SetPollHook([] {
        HostTest::Advance(1);
        if (HostTest::Halts() == 50) HostTest::CallerSends(1, "\x11");
    });
    ComSendChar('x');
    HostTest::SetPollHook(nullptr);
    EXPECT_EQ("x", HostTest::CallerReceived(1));
}

// A driver that reports the carrier gone ends every held send at once, and
// the held byte is dropped; none of the run's budget is spent on it, so a
// hold with carrier still gets all of it. The close does not wait for a
// driver whose line has no carrier.
TEST_F(SerialFossil, HeldSendsEndWithTheCarrier) {
    for (const Hold& hold : kDriverHolds) {
        SCOPED_TRACE(hold.name);
        Restart();
        HostTest::AttachFossilLine(1);
        ComOpen(1);
        hold.apply();
        HostTest::SetCarrier(1, false);
        HostTest::SetPollHook([] { HostTest::Advance(1); });
        uint32_t start = TicksNow();
        ComSendChar('S');
        EXPECT_LE(TicksSince(start), 3u);
        HostTest::SetCarrier(1, true);
        start = TicksNow();
        ComSendChar('T');
        EXPECT_GE(TicksSince(start), 2160u);
        HostTest::SetCarrier(1, false);
        start = TicksNow();
        ComClose();
        EXPECT_LE(TicksSince(start), 1u);
        HostTest::SetPollHook(nullptr);
    }
}

// The sysop's F9 ends the door from inside a held send, through the
// door's shutdown, which gives the port back to the driver with DTR on.
TEST_F(SerialFossil, F9EndsTheDoorFromInsideAHeldSend) {
    for (const Hold& hold : kDriverHolds) {
        SCOPED_TRACE(hold.name);
        Restart();
        ResetLocalScreen();
        OpenRemoteCom1(HostTest::AttachFossilLine);
        hold.apply();
        SetExitProcedure(DoorShutdown);
        const uint32_t start = TicksNow();
        uint32_t pressedAt;
        SysopTypesAfter100Ticks(start, pressedAt, "", true);
        int code = HostTest::RunToExit([] { DoorWrite("held"); });
        const uint32_t ended = TicksSince(start);
        HostTest::SetPollHook(nullptr);
        EXPECT_EQ(0, code);
        EXPECT_LE(ended - pressedAt, 3u) << "the shutdown waited for a hold";
        EXPECT_FALSE(HostTest::FossilState(1).open);
        EXPECT_TRUE(HostTest::FossilState(1).dtr);
    }
}

}  // namespace
