// The emulated PC's board: the I/O-port bus, the interrupt vector table and
// the CPU's interrupt flag, the 8259A pair (pic8259.h), the four 16550A
// UARTs (uart16550.h), each with the line behind it, the FOSSIL driver
// (fossil.h) with its lines, and the main loop (main_loop.h), where each
// COM port's line registers. A new board is the machine at power-on: the
// program makes one at its start, every test at its reset (ResetMachine).
//
// Interrupts are delivered on the main thread only: whenever the CPU
// interrupt flag is set and the door calls into the platform (port I/O,
// EnableInterrupts, the keyboard, a time read, a pause, an idle call), the
// platform calls Service, which
//   1. polls the UARTs (a line moves received bytes into its UART, which may
//      raise its IRQ line; after an iteration of the main loop the lines
//      read and write their descriptors first), then
//   2. asks the 8259A pair for the vector to take, and while there is one,
//      calls the handler in the vector table: the body of an InterruptEntry
//      slot runs with the interrupt flag clear, and the flag is put back
//      afterwards, as IRET does.
#pragma once

#include <stdint.h>

#include <memory>

#include "platform/host/bus.h"
#include "platform/host/fossil.h"
#include "platform/host/main_loop.h"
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
    // The delivery point after an access of device's ports: while the main
    // loop has not iterated since the last poll, of the UARTs only the one
    // accessed (if it is one) is polled, as only its state can have moved.
    void ServiceAccess(const PortDevice* device);

    // The main loop: the idle wait, the door's wait for input, and what
    // the host's descriptors are served at.
    MainLoop& Loop() { return loop_; }
    // The door did something besides polling the keyboard (a port access,
    // a time read, a software interrupt): MainLoop::DoorActed.
    void DoorActed() { loop_.DoorActed(); }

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
    // COM port n's line, behind its UART or the FOSSIL driver, as the main
    // loop watches it: at an iteration the line serves its descriptor at
    // its next poll; when the door waits for input, a line whose port holds
    // no unread byte may hand over its next key; before the sleep, what
    // the line watches, and the UART's receiver deadline.
    class PortLine final : public MainLoop::Handler {
      public:
        PortLine(Board& board, int port) : board_(board), port_(port) {}
        void Iterated() override;
        void DoorWaitsForInput() override;
        void BeforeSleep(MainLoop::PollSet& set) override;

      private:
        Board& board_;
        int port_;
    };

    bool UartsToPoll() const { return linesDue_ || uartsUnderWay_; }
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
    // Whether the main loop iterated since the last poll of the UARTs, and
    // whether some UART may have something under way: set by the accesses
    // and line changes that leave work, recomputed at each poll.
    bool linesDue_ = true;
    bool uartsUnderWay_ = true;

    MainLoop loop_;
    Pic8259Pair pics_;
    Uart16550 uarts_[Uart::kComPortCount];
    FossilDriver fossil_;
    PortLine portLines_[Uart::kComPortCount];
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
