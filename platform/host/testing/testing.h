// The test interface of the host platform: the testing library, linked into
// the unit tests, the benchmarks and the fuzzer in place of the program's
// surroundings (platform/host/surroundings.h).
//
// With it the keyboard is a script, the clock is virtual, and PlatformExit
// throws ProgramExit instead of ending the process, so a test catches every
// end of the program (RunToExit) with the exit code, after the exit
// procedure ran. Nothing touches the terminal, and the board's idle wait
// does not sleep.
//
//   HostTest::Reset();
//   HostTest::SetArgs({"NODE1.CFG", "/L"});
//   HostTest::PushKeys("John Doe\r");
//   EXPECT_EQ(0, HostTest::RunToExit([] { ProgramStart(); }));
//   EXPECT_EQ(0x07, HostTest::Attr(1, 1));
//   EXPECT_EQ("John Doe", HostTest::RowText(1).substr(0, 8));
//
// Columns and rows are 1-based, as the door's text window counts them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/services.h"

namespace HostTest {

// What PlatformExit throws with the testing library.
struct ProgramExit {
    int code;
};

// Runs body; returns the exit code when it ends the program, -1 when it
// returns.
int RunToExit(const std::function<void()>& body);

// A fresh machine: blank screen (0x0720 cells, mode 3, cursor at the top
// left, shape 0x0607), no keys, vectors at their start values, interrupt
// flag set, no arguments, virtual clock at 00:00:00.00, drive map C=/ with
// the current drive taken from the process's current directory, files the
// last test left open closed, and the core as the program's start finds it
// (CoreReset).
void Reset();

// The core's state as the program's start finds it, each module's in one
// line: the door state, the text window (the whole screen, the cursor at its
// top left), the ANSI interpreter, the status line's cursor shape, the
// multitasker, the serial driver, the chat, the key input and the exit
// procedure. Reset calls it after the machine's reset.
void CoreReset();

void SetArgs(const std::vector<std::string>& arguments);

// ---- Virtual clock: GetTimeOfDay and BiosTicks read it, Delay advances it.
void SetTime(int hour, int minute, int second, int hundredths = 0);
void Advance(uint32_t milliseconds);
// The system clock instead, until the next Reset or SetTime (for the
// benchmarks, which measure real time).
void UseSystemClock();

// ---- Scripted keyboard. When it is empty, KeyPressed is false and ReadKey
// ends the program through ProgramEnd(0).
// Ordinary keys, one byte each ("\r" is Enter, "\x1b" Escape).
void PushKeys(const std::string& keys);
// An extended key: ReadKey gives 0, then scan.
void PushExtendedKey(uint8_t scan);
size_t PendingKeys();
// Runs whenever KeyPressed or ReadKey finds the script empty: it may push
// keys or advance the clock, e.g. to let a wait loop see time pass.
void SetIdleHook(std::function<void()> hook);

// ---- The local screen (the segment of the video mode).
uint16_t Cell(int column, int row);
uint8_t Attr(int column, int row);
// The 80 character bytes of a row, trailing blanks kept.
std::string RowText(int row);
// The mode VideoModeAtStart answers; 7 puts the screen at 0xB000.
void SetVideoMode(uint8_t mode);

// ---- Machine.
// Replaces the drive map ("C=/tmp/x,D=/srv"); see platform/host/files.h.
void SetDrives(const std::string& drives);
int Beeps();
// Answers software interrupts before the plain-DOS table (return true when
// answered), e.g. to look like a multitasker or to record idle calls.
void SetSoftwareInterrupts(std::function<bool(uint8_t vector, Registers& regs)> hook);
int Os2Idles();
// Calls of WaitForInterrupt, the halt of an idle pass without a multitasker.
int Halts();
// The board's idle waits so far (which do not sleep under the tests).
int IdleWaits();
// How long the last of them would have slept without input, in
// nanoseconds; -1 before the first.
int64_t LastIdleSleepNs();

// One access of the port bus, as the door made it.
struct PortAccess {
    uint16_t port;
    uint8_t value;
    bool write;
};
// Appends every PortIn and PortOut from now on to trace, in the order they
// happen (an interrupt body's accesses among them); null stops it.
void SetPortTrace(std::vector<PortAccess>* trace);

// ---- Serial lines. A test line is the line behind COM port 1..4 for the
// test, which plays the caller: the bytes it sends reach the UART at the
// machine's next polls, as fast as the UART's receiver has room for them
// (unless the line is paced); the bytes
// the UART transmits collect until the test takes them; the test holds the
// modem lines. A line attaches with carrier, DSR and CTS on; Reset detaches
// every line and puts the UARTs and interrupt controllers to their start.
void AttachLine(int port);
// The same test line, given to the board's FOSSIL driver (platform/host/
// fossil.h) instead of the port's UART; the functions below act on it too.
void AttachFossilLine(int port);
void CallerSends(int port, const std::string& bytes);
// What the caller sent that the UART has not taken yet.
size_t CallerBytesWaiting(int port);
// What the UART transmitted since the last call.
std::string CallerReceived(int port);
void SetCarrier(int port, bool on);
void SetCts(int port, bool on);
// While held, the line takes no byte from the UART's transmitter.
void HoldTransmit(int port, bool hold);
// While honoured, the caller's bytes wait in the line as long as the UART
// keeps RTS off, as a modem with hardware flow control keeps them; by
// default the line sends whatever RTS says.
void HonourRts(int port, bool honour);
// A paced line moves its bytes at the speed the UART is set to, one
// character time each on the virtual clock (see platform/host/uart16550.h);
// an unpaced one, the default, as fast as the receiver has room.
void PaceLine(int port, bool paced);
// Wires the port's UART to another IRQ line, as a jumper would.
void SetUartIrq(int port, int irq);
// Puts a 16450, without FIFOs, in the port's socket instead of the 16550A.
void UseUartWithoutFifo(int port);
// Runs at every machine poll (every port access and platform call), e.g. to
// move the virtual clock on while the door waits on the UART. Reset removes it.
void SetPollHook(std::function<void()> hook);

// A UART's registers as the chip holds them (port 1..4).
struct UartRegisters {
    uint16_t divisor;
    uint8_t ier;
    uint8_t lcr;
    uint8_t mcr;
    uint8_t fcr;  // the last value written
    bool fifoOn;
    uint8_t triggerLevel;
    uint8_t rxCount;
    uint8_t txCount;
    uint8_t lsr;  // as a read would give it, without clearing the errors
    uint8_t irq;
    bool irqDriven;  // the interrupt output is on its IRQ line now
};
UartRegisters UartState(int port);

// What an interrupt controller holds: 0 the first, 1 the second.
struct PicRegisters {
    uint8_t imr;
    uint8_t irr;
    uint8_t isr;
    uint8_t vectorBase;
};
PicRegisters PicState(int controller);

// A port's state as the board's FOSSIL driver holds it (port 1..4).
struct FossilPortState {
    bool open;  // initialised and not given back
    bool dtr;
    uint8_t flowControl;
    uint8_t params;  // the last speed and framing set, 0xFF none
};
FossilPortState FossilState(int port);

}  // namespace HostTest
