// What the serial tests share: a fresh machine with the driver closed, the
// machine left to deliver what a line holds, and the BIOS tick count as the
// virtual clock shows it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "door/state.h"
#include "platform/host/board.h"
#include "platform/host/clock.h"
#include "platform/host/testing/testing.h"
#include "platform/services.h"
#include "serial/port.h"

// Every test starts on a fresh machine with the door's state at its
// defaults and no port open, and closes what it opened.
class SerialTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HostTest::Reset();
        HostTest::SetTime(10, 0, 0);
    }
    void TearDown() override { HostTest::Reset(); }
};

// A port of the board's FOSSIL driver: the port is closed while the driver is still there: a
// machine reset takes the driver away, and a close would then wait for its output on a clock that
// stands still.
class SerialFossilTest : public SerialTest {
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

// Runs the machine until the caller's bytes have reached the UART and a few
// polls more, so that the FIFO's time-out and the interrupt come through.
inline void Settle(int port = 1) {
    for (int i = 0; i < 100000 && HostTest::CallerBytesWaiting(port) > 0; ++i) {
        Host::TheBoard().Service();
    }
    for (int i = 0; i < 4; ++i) Host::TheBoard().Service();
}

// COM1 opened for a remote door at 19200 bit/s, set as start-up sets it,
// with the caller's line attached by attach (HostTest::AttachLine, or
// HostTest::AttachFossilLine for a line the board's FOSSIL driver serves),
// the clock at ten o'clock.
inline void OpenRemoteCom1(void (*attach)(int)) {
    HostTest::SetTime(10, 0, 0);
    Door.ComPort = 1;
    Door.BaudRate = 19200;
    attach(1);
    ComOpen(1);
    ComSetParams(Door.BaudRate, 8, 0, 1);
}

// The ways a caller holds the door's output on COM1: CTS down, XOFF, and a
// line that takes nothing (with a byte already waiting in the UART).
struct Hold {
    const char* name;
    void (*apply)();
};
inline const Hold kHolds[] = {
    {"CTS off", [] { HostTest::SetCts(1, false); }},
    {"XOFF",
     [] {
         HostTest::CallerSends(1, "\x13");
         Settle();
     }},
    {"the line takes nothing",
     [] {
         HostTest::HoldTransmit(1, true);
         ComSendChar('h');
     }},
};

// Everything the ring holds, in order.
inline std::string ReadRing() {
    std::string bytes;
    while (ComCharReady()) bytes += static_cast<char>(ComReadChar());
    return bytes;
}

constexpr uint32_t kTicksPerDay = 0x1800B0;

inline uint32_t TicksNow() {
    return Host::TicksAt(Host::MillisecondsSinceMidnight());
}

inline uint32_t TicksSince(uint32_t start) {
    return (TicksNow() + kTicksPerDay - start) % kTicksPerDay;
}

// From now on each poll moves the virtual clock a tick on; 100 ticks after
// start the sysop types the keys before and then, when f9, F9. pressedAt
// gets the ticks from start at which he did.
inline void SysopTypesAfter100Ticks(uint32_t start, uint32_t& pressedAt, const char* before,
                                    bool f9) {
    pressedAt = 0;
    HostTest::SetPollHook([start, &pressedAt, before, f9] {
        HostTest::Advance(1);
        if (pressedAt == 0 && TicksSince(start) >= 100) {
            pressedAt = TicksSince(start);
            HostTest::PushKeys(before);
            if (f9) HostTest::PushExtendedKey(ScanCode::kF9);
        }
    });
}

// The bus accesses that body makes.
template <typename Body>
std::vector<HostTest::PortAccess> Traced(Body body) {
    std::vector<HostTest::PortAccess> trace;
    HostTest::SetPortTrace(&trace);
    body();
    HostTest::SetPortTrace(nullptr);
    return trace;
}

// The writes among them to one port, in order.
inline std::vector<uint8_t> WritesTo(const std::vector<HostTest::PortAccess>& trace,
                                     uint16_t port) {
    std::vector<uint8_t> values;
    for (const HostTest::PortAccess& access : trace) {
        if (access.write && access.port == port) values.push_back(access.value);
    }
    return values;
}
