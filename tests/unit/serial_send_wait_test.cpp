// The waits of a send above the drivers: CTS, XOFF and a line that takes
// nothing hold the output within the run's tick-counted hold budget, every
// wait ends with the carrier, gives its time away as the key wait does and
// lets the sysop's F9 end the door; the close lets the last byte out. On
// the UART (SerialSendWait) and through a FOSSIL driver
// (SerialFossilSendWait), whose driver keeps CTS and XON/XOFF itself.
#include <gtest/gtest.h>

#include <string>

#include "control/output.h"
#include "run/startup.h"
#include "fixture.h"
#include "multitask/multitask.h"
#include "platform/host/fossil.h"
#include "platform/host/uart16550.h"
#include "platform/program.h"
#include "screen_support.h"
#include "serial/port.h"
#include "serial_support.h"

namespace {

using SerialSendWait = SerialTest;
using SerialFossilSendWait = SerialFossilTest;

TEST_F(SerialSendWait, PortsOutsideOneToFourOpenNothing) {
    for (int16_t port : {0, 5, -1, 255}) {
        HostTest::AttachLine(1);
        auto trace = Traced([&] {
            ComOpen(port);
            ComSetParams(2400, 8, 0, 1);
            ComSetFifo(14);
            ComSendString("hello");
            EXPECT_TRUE(ComCarrier()) << "no line, none to lose";
            EXPECT_FALSE(ComCharReady());
            EXPECT_EQ(-1, ComReadChar());
            ComClose();
        });
        EXPECT_TRUE(trace.empty()) << "port " << port << " touched the bus";
    }
}

// XOFF holds sending until any byte comes; the wait also ends with the
// carrier. The byte goes out only then.
TEST_F(SerialSendWait, XoffHoldsSendingUntilTheNextByteOrCarrierLoss) {
    struct Case {
        const char* release;  // what the caller sends after a while; null: carrier drops
        const char* ring;
    };
    const Case cases[] = {{"r", "r"}, {"\x11", ""}, {"\x13x", "x"}, {nullptr, ""}};
    for (const Case& c : cases) {
        HostTest::Reset();
        HostTest::AttachLine(1);
        ComOpen(1);
        HostTest::CallerSends(1, "\x13");
        Settle();
        int polls = 0;
        std::string sentWhileHeld;
        bool gaveUp = false;
        HostTest::SetPollHook([&] {
            ++polls;
            if (polls == 500) {
                sentWhileHeld = HostTest::CallerReceived(1);
                if (c.release != nullptr) {
                    HostTest::CallerSends(1, c.release);
                } else {
                    HostTest::SetCarrier(1, false);
                }
            } else if (polls == 100000) {  // the wait did not end: end it to fail
                gaveUp = true;
                HostTest::CallerSends(1, "\x11");
                HostTest::SetCarrier(1, false);
            }
        });
        ComSendChar('S');
        HostTest::SetPollHook(nullptr);
        Settle();
        EXPECT_GE(polls, 500);
        EXPECT_FALSE(gaveUp);
        EXPECT_EQ("", sentWhileHeld);
        EXPECT_EQ("S", HostTest::CallerReceived(1));
        EXPECT_EQ(c.ring, ReadRing());
    }
}

// The XOFF wait lasts what is left of the run's 2160 tick changes at most;
// then the byte goes out and the hold is over, so the next byte goes at once. XON or any other byte
// still ends the wait when it comes.
TEST_F(SerialSendWait, TheXoffWaitEndsAfterItsBudget) {
    struct Case {
        const char* name;
        const char* release;  // sent at releaseAt elapsed ticks; null: nothing
        int64_t releaseAt;
        uint32_t minTicks, maxTicks;
        const char* ring;
    };
    const Case cases[] = {
        {"nothing more", nullptr, 0, 2160, 2160, ""},
        {"XON", "\x11", 100, 100, 101, ""},
        {"a letter", "r", 100, 100, 101, "r"},
        {"XON just in time", "\x11", 2159, 2159, 2160, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostTest::Reset();
        HostTest::AttachLine(1);
        ComOpen(1);
        HostTest::CallerSends(1, "\x13");
        Settle();
        const uint32_t start = TicksNow();
        bool released = false;
        HostTest::SetPollHook([&] {
            HostTest::Advance(1);
            if (c.release != nullptr && !released && TicksSince(start) >= c.releaseAt) {
                released = true;
                HostTest::CallerSends(1, c.release);
            }
        });
        ComSendChar('S');
        const uint32_t elapsed = TicksSince(start);
        EXPECT_GE(elapsed, c.minTicks);
        EXPECT_LE(elapsed, c.maxTicks);
        EXPECT_EQ("S", HostTest::CallerReceived(1));
        const uint32_t next = TicksNow();
        ComSendChar('n');
        EXPECT_LE(TicksSince(next), 1u) << "the hold is over";
        HostTest::SetPollHook(nullptr);
        EXPECT_EQ("n", HostTest::CallerReceived(1));
        Settle();
        EXPECT_EQ(c.ring, ReadRing());
    }
}

// The hold budget: a caller may hold the output for 2160 changes of the
// tick word in a whole run, waiting for CTS and the holding register alike,
// counted as changes, not as elapsed ticks; then the byte goes out without
// CTS, or is dropped when the holding register stays full. The next byte,
// with CTS off again, waits for what is left of the budget. By default a
// case starts at 10:00, moves the clock 1 ms a poll and never raises CTS.
struct SendTimeOutCase {
    const char* name;
    int hour = 10, minute = 0, second = 0;
    uint32_t msPerPoll = 1;
    int64_t ctsUpAt = -1;  // elapsed ticks when CTS comes up; -1 never
    bool holdTx = false;   // the holding register never empties
    bool sent = true;
    uint32_t minTicks = 2160, maxTicks = 2160;
    uint32_t minRest = 0, maxRest = 1;  // the next byte's wait
};

// A case shows by its name in the test listing.
void PrintTo(const SendTimeOutCase& c, std::ostream* out) {
    *out << c.name;
}

// The holding register's wait counts only after two tick changes, the time
// a working line takes for a byte at any speed.
const SendTimeOutCase kSendTimeOuts[] = {
    {.name = "CTS never comes"},
    {.name = "CTS just in time", .ctsUpAt = 2159, .minTicks = 2159, .maxRest = 2},
    {.name = "CTS soon",
     .ctsUpAt = 5,
     .minTicks = 5,
     .maxTicks = 6,
     .minRest = 2154,
     .maxRest = 2155},
    {.name = "across midnight", .hour = 23, .minute = 59, .second = 50},
    {.name = "changes of two ticks count once",
     .msPerPoll = 55,
     .minTicks = 4320,
     .maxTicks = 99999,
     .maxRest = 99},
    {.name = "CTS then a full holding register",
     .ctsUpAt = 1000,
     .holdTx = true,
     .sent = false,
     .minTicks = 2161,
     .maxTicks = 2162},
};

class SendTimeOut : public SerialTest, public ::testing::WithParamInterface<SendTimeOutCase> {};

TEST_P(SendTimeOut, CountsTickChanges) {
    const SendTimeOutCase& c = GetParam();
    HostTest::SetTime(c.hour, c.minute, c.second);
    HostTest::AttachLine(1);
    ComOpen(1);
    if (c.holdTx) {
        HostTest::HoldTransmit(1, true);
        ComSendChar('h');  // stays in the holding register
    }
    HostTest::SetCts(1, false);
    const uint32_t start = TicksNow();
    HostTest::SetPollHook([&] {
        HostTest::Advance(c.msPerPoll);
        if (c.ctsUpAt >= 0 && TicksSince(start) >= c.ctsUpAt) HostTest::SetCts(1, true);
    });
    ComSendChar('S');
    const uint32_t elapsed = TicksSince(start);
    HostTest::SetPollHook(nullptr);
    HostTest::HoldTransmit(1, false);
    Settle();
    EXPECT_GE(elapsed, c.minTicks);
    EXPECT_LE(elapsed, c.maxTicks);
    const std::string expected = std::string(c.holdTx ? "h" : "") + (c.sent ? "S" : "");
    EXPECT_EQ(expected, HostTest::CallerReceived(1));
    HostTest::SetCts(1, false);
    const uint32_t next = TicksNow();
    HostTest::SetPollHook([&] { HostTest::Advance(c.msPerPoll); });
    ComSendChar('n');
    HostTest::SetPollHook(nullptr);
    EXPECT_GE(TicksSince(next), c.minRest) << "the holds are counted across bytes";
    EXPECT_LE(TicksSince(next), c.maxRest) << "the holds are counted across bytes";
    EXPECT_EQ("n", HostTest::CallerReceived(1));
}

INSTANTIATE_TEST_SUITE_P(SerialSendWait, SendTimeOut, ::testing::ValuesIn(kSendTimeOuts),
                         CaseName<SendTimeOutCase>);

// A caller who sends XOFF after every byte he gets, and XON some ticks
// later or never: the holds add up across the bytes, and once 2160 tick
// changes are spent the rest goes out without waiting, whatever he sends.
TEST_F(SerialSendWait, HoldsAreCountedAcrossBytes) {
    struct Case {
        const char* name;
        int64_t xonAfter;  // ticks after each XOFF; -1 never
        uint32_t held;     // bytes that at least waited
    };
    const Case cases[] = {
        {"XON 100 ticks later", 100, 21},
        {"never XON", -1, 1},
    };
    const std::string text = "a line of text that the caller holds byte by byte";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HostTest::Reset();
        HostTest::AttachLine(1);
        ComOpen(1);
        std::string received;
        uint32_t heldAt = 0;
        bool held = false;
        const uint32_t start = TicksNow();
        HostTest::SetPollHook([&] {
            HostTest::Advance(1);
            std::string bytes = HostTest::CallerReceived(1);
            if (!bytes.empty()) {
                received += bytes;
                HostTest::CallerSends(1, "\x13");
                held = true;
                heldAt = TicksNow();
            } else if (held && c.xonAfter >= 0 && TicksSince(heldAt) >= c.xonAfter) {
                HostTest::CallerSends(1, "\x11");
                held = false;
            }
        });
        uint32_t waited = 0;
        for (char byte : text) {
            const uint32_t before = TicksNow();
            ComSendChar(static_cast<uint8_t>(byte));
            if (TicksSince(before) > 2) ++waited;
        }
        const uint32_t elapsed = TicksSince(start);
        HostTest::SetPollHook(nullptr);
        received += HostTest::CallerReceived(1);
        EXPECT_EQ(text, received);
        EXPECT_GE(waited, c.held);
        EXPECT_LE(waited, c.held + 1);
        EXPECT_GE(elapsed, 2160u);
        EXPECT_LE(elapsed, 2160u + text.size() * 2);
    }
}

// A line without carrier holds nothing: every wait of a send ends when the
// carrier drops (the byte then goes out if the holding register takes it,
// or is dropped), and does not begin while it is gone, whatever holds the
// output; none of it is counted against the run's hold budget, so the
// next hold, with carrier, still gets all of it. A port with nothing
// attached (carrier and CTS off, a line that takes nothing) costs a whole
// screen and the close no time at all.
TEST_F(SerialSendWait, EverySendWaitEndsWithTheCarrier) {
    for (const Hold& hold : kHolds) {
        for (int64_t dropAt : {int64_t{0}, int64_t{100}}) {
            SCOPED_TRACE(std::string(hold.name) + ", carrier drops at " + std::to_string(dropAt));
            HostTest::Reset();
            HostTest::AttachLine(1);
            ComOpen(1);
            hold.apply();
            if (dropAt == 0) HostTest::SetCarrier(1, false);
            const uint32_t start = TicksNow();
            HostTest::SetPollHook([&] {
                HostTest::Advance(1);
                if (TicksSince(start) >= dropAt) HostTest::SetCarrier(1, false);
            });
            ComSendChar('S');
            EXPECT_LE(TicksSince(start), dropAt + 3);
            HostTest::SetPollHook(nullptr);
            HostTest::SetCarrier(1, true);
            HostTest::HoldTransmit(1, false);
            Settle();
            ReadRing();
            HostTest::CallerReceived(1);
            HostTest::SetCts(1, false);
            const uint32_t next = TicksNow();
            HostTest::SetPollHook([] { HostTest::Advance(1); });
            ComSendChar('n');
            HostTest::SetPollHook(nullptr);
            EXPECT_GE(TicksSince(next), 2160u - dropAt) << "the budget was spent on no carrier";
        }
    }
    HostTest::Reset();
    HostTest::AttachLine(1);
    ComOpen(1);
    HostTest::SetCarrier(1, false);
    HostTest::SetCts(1, false);
    HostTest::HoldTransmit(1, true);
    HostTest::SetPollHook([] { HostTest::Advance(1); });
    const std::string line(255, 's');
    for (int i = 0; i < 8; ++i) ComSendString(StrRef(line.data(), 255));
    EXPECT_EQ(0, HostTest::Halts()) << "a send waited";
    const uint32_t start = TicksNow();
    ComClose();
    HostTest::SetPollHook(nullptr);
    EXPECT_LE(TicksSince(start), 1u);
}

// Every wait of a send gives its time away as the key wait does: the time
// slice under a multitasker, otherwise a halt, or a plain poll with the
// setting KESTOR_IDLE=spin. A byte that the line takes at once idles not.
TEST_F(SerialSendWait, TheSendWaitsIdleAsTheKeyWaitDoes) {
    struct Case {
        const char* name;
        int16_t multitasker;
        bool halts;
        bool slices, halted;
    };
    const Case cases[] = {
        {"plain DOS", 0, true, false, true},
        {"spin", 0, false, false, false},
        {"Windows", 2, true, true, false},
    };
    for (const Case& c : cases) {
        for (const Hold& hold : kHolds) {
            SCOPED_TRACE(std::string(c.name) + ", " + hold.name);
            HostTest::Reset();
            HostTest::AttachLine(1);
            MultitaskerKind = c.multitasker;
            IdleHalts = c.halts;
            int slices = 0;
            HostTest::SetSoftwareInterrupts([&](uint8_t vector, Registers& regs) {
                if (vector == 0x2F && regs.ax == 0x1680) ++slices;
                return false;
            });
            ComOpen(1);
            ComSendChar('f');
            EXPECT_EQ(0, slices + HostTest::Halts()) << "a free line";
            hold.apply();
            HostTest::SetPollHook([] { HostTest::Advance(1); });
            ComSendChar('S');
            HostTest::SetPollHook(nullptr);
            EXPECT_EQ(c.slices, slices > 100);
            EXPECT_EQ(c.halted, HostTest::Halts() > 100);
        }
    }
}

// A transmitter that a line takes at its speed is no hold, however slow
// the speed and however full the 16550A's FIFO: a screen at 300 bit/s
// arrives whole without one idle pass of a hold wait (and so without one
// tick of the hold budget spent), on the virtual clock a millisecond a
// poll.
TEST_F(SerialSendWait, ALineTakingTheTransmitterAtItsSpeedHoldsNothing) {
    const std::string text(255, 'w');
    for (bool fifoChip : {true, false}) {
        for (int32_t rate : {300, 2400, 19200}) {
            SCOPED_TRACE(std::string(fifoChip ? "16550A" : "16450") + " at " +
                         std::to_string(rate));
            HostTest::Reset();
            if (!fifoChip) HostTest::UseUartWithoutFifo(1);
            HostTest::AttachLine(1);
            HostTest::PaceLine(1, true);
            ComOpen(1);
            ComSetParams(rate, 8, 0, 1);
            HostTest::SetPollHook([] { HostTest::Advance(1); });
            ComSendString(StrRef(text.data(), 255));
            ComSendString(StrRef(text.data(), 255));
            EXPECT_EQ(0, HostTest::Halts());
            ComClose();
            HostTest::SetPollHook(nullptr);
            EXPECT_EQ(text + text, HostTest::CallerReceived(1));
        }
    }
}

// Once the holds are over, as at the door's end, a line that takes nothing
// shows at the second byte even with the FIFO empty: the rest of the
// output is dropped and the close does not wait for the transmitter, so
// the end costs a few ticks, not the close's two seconds. (The one byte
// the transmitter took goes with its FIFO at the close.)
TEST_F(SerialSendWait, AfterTheHoldsALineThatTakesNothingCostsTheEndNoWait) {
    HostTest::AttachLine(1);
    ComOpen(1);
    ComSetParams(19200, 8, 0, 1);
    HostTest::HoldTransmit(1, true);
    HostTest::SetPollHook([] { HostTest::Advance(1); });
    const uint32_t start = TicksNow();
    ComEndHolds();
    ComSendString("\x1b[0;37;40m");
    ComClose();
    EXPECT_LE(TicksSince(start), 3u);
    HostTest::SetPollHook(nullptr);
    HostTest::HoldTransmit(1, false);
    Settle();
    EXPECT_EQ("", HostTest::CallerReceived(1));
}

// A byte still in the transmitter when the port closes gets out: the close
// waits for it (a bounded time) before the FIFO goes off.
TEST_F(SerialSendWait, CloseLetsTheLastByteOut) {
    struct Case {
        int64_t releaseAt;  // elapsed ticks; -1 never
        const char* received;
        uint32_t maxTicks;
    };
    const Case cases[] = {{3, "L", 4}, {-1, "", 36}};
    for (const Case& c : cases) {
        HostTest::Reset();
        HostTest::AttachLine(1);
        ComOpen(1);
        HostTest::HoldTransmit(1, true);
        ComSendChar('L');
        const uint32_t start = TicksNow();
        HostTest::SetPollHook([&] {
            HostTest::Advance(1);
            if (c.releaseAt >= 0 && TicksSince(start) >= c.releaseAt) {
                HostTest::HoldTransmit(1, false);
            }
        });
        ComClose();
        EXPECT_LE(TicksSince(start), c.maxTicks);
        HostTest::SetPollHook(nullptr);
        HostTest::HoldTransmit(1, false);
        Settle();
        EXPECT_EQ(c.received, HostTest::CallerReceived(1));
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
TEST_F(SerialFossilSendWait, HeldSendsKeepTheRunsBudget) {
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
TEST_F(SerialFossilSendWait, HeldSendsEndWithTheCarrier) {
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
TEST_F(SerialFossilSendWait, F9EndsTheDoorFromInsideAHeldSend) {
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
