// The emulated PC's 16550A UART, one for each of the four COM ports at the
// standard addresses, and the line behind it (serial_line.h).
//
// A UART behaves as the chip does toward the program: divisor latch, line
// and modem control, 16-byte FIFOs with their trigger level and character
// time-out, IIR priorities, MSR delta bits, overrun, and its interrupt output
// gated onto its IRQ line by OUT2. The output stays asserted while any
// enabled condition holds, so the edge-triggered 8259A sees a new request
// only when it rises again. The line behind it (a SerialLine, in QEMU's
// words the character backend) moves the bytes and sets the modem status
// inputs; the model never decides when the line serves its descriptor
// (main_loop.h).
//
// A paced line runs at the speed the divisor and framing give: a received
// byte reaches the receiver one character time after the one before (a
// burst keeps coming while the program has interrupts off, and a byte that
// finds the receiver full then is lost with the overrun bit; with interrupts
// on, a poll that comes late, as the host process may, delays the bytes
// instead, since the PC's interrupt would have come in time), and the
// transmitter takes a character time for each byte. The character time-out
// comes four character times after the receiver last moved. An unpaced line
// hands the receiver bytes at each poll of its UART while it has room, as a
// line that waits for the UART would, so nothing is overrun; a quiet poll
// with bytes in the FIFO below the trigger level is the time-out; and it
// takes a byte written to an empty transmitter at once. The line sees
// every write of the modem control register (a line may hold its bytes
// while RTS is off, as a modem with hardware flow control does). Loopback
// mode, parity, framing errors and breaks are not modelled.
//
// Without FIFOs (SetFifoPresent) the chip is a 16450: the FIFO control
// register is not there, the receiver and transmitter hold one byte each.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>

#include "platform/host/bus.h"
#include "platform/host/serial_line.h"
#include "platform/uart_regs.h"

namespace Host {

class Uart16550 final : public PortDevice {
  public:
    struct Fifo {
        uint8_t bytes[Uart::kFifoDepth] = {};
        uint8_t head = 0;
        uint8_t count = 0;

        void Clear() { head = count = 0; }
        void Push(uint8_t byte) {
            bytes[(head + count) % Uart::kFifoDepth] = byte;
            ++count;
        }
        uint8_t Front() const { return bytes[head]; }
        uint8_t Pop() {
            uint8_t byte = bytes[head];
            head = (head + 1) % Uart::kFifoDepth;
            --count;
            return byte;
        }
    };

    // The chip at power-on, wired to the port's standard IRQ line, with no
    // line attached.
    Uart16550(const Uart::ComPortWiring& port, ChipWiring& wiring);

    // The eight registers from the port's base. A port with no line behind
    // it has no chip on the bus: it reads 0xFF and takes no writes, as an
    // empty slot on a real PC does.
    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;
    // Bytes for the holding register go to the line together while it takes
    // them as they come; each behaves as if written alone.
    void OutBytes(uint16_t port, const uint8_t* bytes, size_t count) override;

    // The line behind the port; null leaves it with nothing attached.
    void SetLine(std::unique_ptr<SerialLine> line);
    SerialLine* Line() const { return line_.get(); }
    // The line changed outside its Poll (a scripted caller that sent bytes
    // or moved a modem line, or a line that now hands over a key): the next
    // poll looks at it.
    void LineChanged();
    // The IRQ line the chip drives (jumpered).
    void SetIrq(uint8_t irq);
    // A 16550A (the default) or, without FIFOs, a 16450.
    void SetFifoPresent(bool present) { fifoPresent_ = present; }

    // Serves the chip and its line at a machine poll when it has something
    // under way, or when serveLine: the main loop iterated since the last
    // poll (main_loop.h), so the line serves its descriptor now; true while
    // something is still under way.
    bool Poll(bool serveLine);
    // A byte is in the receiver, or on its way into it, that the door has
    // not read yet.
    bool HasUnreadInput() const { return rx_.count > 0 || incoming_ >= 0; }
    // Hands the unsent bytes to the line and drains it.
    void Drain();
    // How long a wait without machine polls may last before the receiver
    // needs one (uart16550.cpp); -1 when it does not wait.
    int64_t ReceiverDeadlineNs(uint64_t now) const;
    // On a paced line, how long until the transmitter's next byte is due
    // to go out; -1 when it holds none. A sleep must end then, or the end
    // of what the door sent waits in the transmitter for the next wake-up.
    int64_t TransmitterDeadlineNs(uint64_t now) const;

    // The registers as the chip holds them.
    uint16_t Divisor() const { return divisor_; }
    uint8_t Ier() const { return ier_; }
    uint8_t Lcr() const { return lcr_; }
    uint8_t Mcr() const { return mcr_; }
    uint8_t LastFcr() const { return fcr_; }
    bool FifoOn() const { return fifoOn_; }
    uint8_t TriggerLevel() const { return trigger_; }
    const Fifo& Rx() const { return rx_; }
    const Fifo& Tx() const { return tx_; }
    // LSR as a read would give it, without clearing the errors.
    uint8_t LineStatus() const;
    uint8_t Irq() const { return irq_; }
    // The interrupt output is on its IRQ line now.
    bool IrqDriven() const { return irqDriven_; }

  private:
    uint8_t Capacity() const;
    uint64_t CharacterNs() const;
    uint8_t PendingSource() const;
    void UpdateIrq();
    void SettingsChanged();
    void LeaveWork();
    bool UnderWay() const;
    uint8_t ReadRbr();
    uint8_t ReadIir();
    uint8_t ReadLsr();
    uint8_t ReadMsr();
    void WriteThr(uint8_t value);
    void WriteIer(uint8_t value);
    void WriteFcr(uint8_t value);
    void TakeModemLines(uint8_t inputs);
    void Receive(uint8_t byte, uint64_t now);
    void TakeReceived(uint64_t now);
    void GiveTransmitted(uint64_t now);
    void CheckTimeout(uint64_t now);
    void PollChip(bool serveLine);

    ChipWiring& wiring_;
    std::unique_ptr<SerialLine> line_;
    uint16_t base_;
    uint8_t irq_;
    uint16_t divisor_;
    uint8_t ier_ = 0;
    uint8_t lcr_;
    uint8_t mcr_ = 0;
    uint8_t scr_ = 0;
    uint8_t fcr_ = 0;
    bool fifoOn_ = false;
    bool fifoPresent_ = true;
    uint8_t trigger_ = 1;
    Fifo rx_;
    Fifo tx_;
    uint8_t lastRx_ = 0;
    uint8_t msr_ = 0;
    bool thrEmptyPending_ = false;
    bool timeoutPending_ = false;
    bool rxActive_ = false;  // a byte went into or out of the receiver since the last poll
    bool irqDriven_ = false;
    uint8_t lsrErrors_ = 0;  // overrun, until LSR is read
    // Paced lines: the byte on its way into the receiver (-1 none), when
    // the byte before it was in, when the transmitter has sent its oldest
    // byte, when the receiver last moved, and whether bytes keep coming.
    int incoming_ = -1;
    uint64_t rxDueNs_ = 0;
    uint64_t txDueNs_ = 0;
    uint64_t rxMovedNs_ = 0;
    bool rxBacklog_ = false;
    bool busy_ = false;    // without a line: bytes or modem inputs still to settle at a poll
    bool pollDue_ = true;  // a register access or the line left work for the next poll
    bool paced_ = false;   // the line is paced, as it said when it attached or last changed
};

}  // namespace Host
