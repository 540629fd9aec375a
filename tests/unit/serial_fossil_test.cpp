// The FOSSIL driver: found at ComOpen unless KESTOR_FOSSIL is "no", it then
// carries every byte, the carrier and DTR, and the door leaves the UART,
// the interrupt controllers and the vectors alone.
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

using SerialFossil = SerialFossilTest;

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
        HostTest::AttachFossilLine(1);
        std::vector<FarPtr> vectors;
        for (int v = 0; v < 256; ++v) vectors.push_back(GetVector(static_cast<uint8_t>(v)));
        std::string read;
        bool carrier = true, noCarrier = true;
        std::vector<HostTest::PortAccess> trace = Traced([&] {
            ComOpen(1, irq);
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

}  // namespace
