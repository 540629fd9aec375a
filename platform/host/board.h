// The emulated PC's board: the I/O-port bus, the interrupt vector table and
// the CPU's interrupt flag, the 8259A pair (pic8259.h), the four 16550A
// UARTs (uart16550.h), each with the line behind it, and the FOSSIL driver
// (fossil.h) with its lines. A new board is the machine at power-on: the
// program makes one at its start, every test at its reset (ResetMachine).
//
// Interrupts are delivered on the main thread only: whenever the CPU
// interrupt flag is set and the door calls into the platform (port I/O,
// EnableInterrupts, the keyboard, a time read, a pause, an idle call), the
// platform calls Service, which
//   1. polls the UARTs (a line moves received bytes into its UART, which may
//      raise its IRQ line), then
//   2. asks the 8259A pair for the vector to take, and while there is one,
//      calls the handler in the vector table: the body of an InterruptEntry
//      slot runs with the interrupt flag clear, and the flag is put back
//      afterwards, as IRET does.
#pragma once

#include <stdint.h>

#include <memory>

#include "platform/host/bus.h"
#include "platform/host/fossil.h"
#include "platform/host/pic8259.h"
#include "platform/host/uart16550.h"
#include "platform/services.h"
#include "platform/uart_regs.h"

namespace Host {

class Board final : public ChipWiring {
  public:
    // Power-on: the chips on the bus, vectors at their start values,
    // interrupt flag set, no line raised, no line attached.
    Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // The device that claims port, null when none does (the port reads 0xFF
    // and swallows writes). A later claim of the same port wins.
    void Attach(uint16_t base, uint16_t count, PortDevice& device);
    PortDevice* DeviceAt(uint16_t port) const {
        const uint8_t* page = ownerPages_[port >> 8].get();
        return page != nullptr ? devices_[page[port & 0xFF]] : nullptr;
    }

    // COM port 1..4's UART; the line behind the port, the UART's or else
    // the FOSSIL driver's (null for none or a port out of range).
    Uart16550& Uart(int port) { return uarts_[port - 1]; }
    SerialLine* Line(int port);
    FossilDriver& Fossil() { return fossil_; }
    Pic8259Pair& Pics() { return pics_; }

    // The vector table, each vector a pseudo far pointer, and the entry
    // slots that hold the door's interrupt bodies.
    FarPtr GetVector(uint8_t vector) const { return vectors_[vector]; }
    void SetVector(uint8_t vector, FarPtr handler) { vectors_[vector] = handler; }
    FarPtr Entry(InterruptBody body);

    // The CPU interrupt flag, and whether an interrupt body runs (the main
    // line is interrupted). InterruptsTaken counts the bodies run.
    void SetInterruptFlag(bool on) { interruptFlag_ = on; }
    bool InterruptsOn() const override { return interruptFlag_; }
    bool InInterrupt() const { return interruptDepth_ > 0; }
    int InterruptsTaken() const { return interruptsTaken_; }

    // The delivery point; see above.
    void Service();
    // The delivery point after an access of device's ports: while the board
    // has not looked outside since the last poll, of the UARTs only the one
    // accessed (if it is one) is polled, as only its state can have moved.
    void ServiceAccess(const PortDevice* device);

    // The board's idle wait, behind the time-slice release and the halt:
    // sleeps until the keyboard or a line has input (or a line whose output
    // is full can take bytes again), or the next change of the clock that
    // the door can see (clock.h IdleTimeoutNs), or a receiver's or a line's
    // deadline. Every idle wait is the door's wait for input, so the lines
    // may hand over the next key, and a line that holds one already ends
    // the sleep at once.
    void IdleWait();

    // The board looks outside, where its lines may have news, after every
    // idle wait and at a checkpoint (host.h) that finds the coarse clock
    // moved on since the last look; Looks counts the looks. The lines serve
    // their descriptors only when it has moved on, so a port access costs
    // no system call and no clock read, and the door's time reads and waits
    // bound how late news is seen.
    void LookOutside();
    int Looks() const { return looks_; }

    // The door waits for input as the board sees it: an idle wait, or the
    // keyboard polled over and over with nothing else done between the
    // polls (a loop that polls the keyboard and the receive ring, and finds
    // both empty). Each such wait lets the lines hand over a key.
    // KeyboardFoundNoKey counts a poll that found none, DoorActed ends the
    // count: a port access, a time read, a software interrupt, a key.
    void KeyboardFoundNoKey();
    void DoorActed() { emptyKeyboardPolls_ = 0; }
    void DoorWaitsForInput();

    // Hands every UART's unsent bytes to its line and drains every line
    // (program end).
    void DrainLines();

    // How long a wait without machine polls may last before a receiver
    // needs one (Uart16550::ReceiverDeadlineNs): the nearest deadline of
    // the four, -1 when no receiver waits.
    int64_t ReceiverDeadlineNs() const;

    // The chips' wiring (bus.h).
    void Raise(uint8_t line) override { pics_.Raise(line); }
    void Lower(uint8_t line) override { pics_.Lower(line); }
    void PollWanted() override { uartsUnderWay_ = true; }

  private:
    bool UartsToPoll() const { return looks_ != polledLooks_ || uartsUnderWay_; }
    void PollUarts(const PortDevice* accessed = nullptr);
    void DeliverInterrupts();
    void TakeInterrupt(uint8_t vector);
    InterruptBody BodyAt(FarPtr handler) const;

    // Which device claims each port, as its place in devices_ (0: none),
    // kept as devices attach, so that a port access finds its device at
    // once: a page of 256 ports is there only once a device claims one of
    // them, so that a board costs its process no more memory than it uses.
    static constexpr int kMaxDevices = 8;
    static constexpr int kPortPages = 256;
    static constexpr int kPortsPerPage = 256;
    PortDevice* devices_[kMaxDevices] = {};
    int deviceCount_ = 1;
    std::unique_ptr<uint8_t[]> ownerPages_[kPortPages];
    FarPtr vectors_[256];
    InterruptBody slots_[kMaxInterruptBodies] = {};
    bool interruptFlag_ = true;
    int interruptDepth_ = 0;
    int interruptsTaken_ = 0;
    int looks_ = 0;
    int64_t lookedAtNs_ = -1;
    // Keyboard polls in a row that found no key, with nothing else done
    // between.
    int emptyKeyboardPolls_ = 0;
    // The looks at the last poll of the UARTs, and whether some UART may
    // have something under way: set by the accesses and line changes that
    // leave work, recomputed at each poll of them all.
    int polledLooks_ = -1;
    bool uartsUnderWay_ = true;

    Pic8259Pair pics_;
    Uart16550 uarts_[Uart::kComPortCount];
    FossilDriver fossil_;
};

// The door's pause on the system clock: it sleeps in short slices so that
// interrupts, signals and the screen are served meanwhile, and a filling
// receiver before it overruns.
void SystemPause(uint16_t milliseconds);

// The board the program runs on.
Board& TheBoard();
// The machine switched on, as the program's start and every test make it:
// a new board, the screen, clock and keyboard at their start, no file open
// and no end of the program under way.
void ResetMachine();

}  // namespace Host
