// The emulated PC's four 16550A UARTs at the standard COM port addresses,
// and the lines behind them.
//
// A UART behaves as the chip does toward the program: divisor latch, line
// and modem control, 16-byte FIFOs with their trigger level and character
// time-out, IIR priorities, MSR delta bits, overrun, and its interrupt output
// gated onto its IRQ line by OUT2. The output stays asserted while any
// enabled condition holds, so the edge-triggered 8259A sees a new request
// only when it rises again. The line at its far end (a SerialLine) moves the
// bytes and sets the modem status inputs.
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
// takes a byte written to an empty transmitter at once. Loopback mode,
// parity, framing errors and breaks are not modelled.
//
// What a line hands over is its own affair: a connection to a caller hands
// over a key only when the door waits for input (DoorWaitsForInput), so
// that what the door has not read stays in the connection.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>

namespace Host {

// The far end of a serial port.
class SerialLine {
  public:
    virtual ~SerialLine() = default;
    // Moves bytes between the line and its buffers; runs at each poll of
    // its UART before the UART takes and gives bytes.
    virtual void Poll() {}
    // The next byte from the far end, or -1 when none is waiting.
    virtual int Receive() = 0;
    // Takes one byte for the far end; false when the line takes none now.
    virtual bool Transmit(uint8_t byte) = 0;
    // The modem status inputs as MSR bits 4-7 (CTS, DSR, RI, DCD).
    virtual uint8_t ModemLines() = 0;
    // The UART's modem control outputs (MCR) changed.
    virtual void ModemControl(uint8_t mcr) { (void)mcr; }
    // The UART's divisor or framing (LCR without DLAB) changed.
    virtual void LineSettings(uint16_t divisor, uint8_t lineControl) {
        (void)divisor;
        (void)lineControl;
    }
    // The door waits for input with nothing left to read, and the UART's
    // receiver is empty: a line that hands over its caller's keys only as
    // the door takes them may give the next one at the UART's next poll.
    virtual void InputWanted() {}
    // At program end: sends what the line still holds, waiting a bounded
    // time, and gives back the settings it changed on its device.
    virtual void Drain() {}
    // True when bytes move at the line's speed (see above).
    virtual bool Paced() const { return false; }
    // Before the board sleeps: the line sends what it holds, and gives the
    // descriptor whose input should wake the board, or -1 for none.
    // keyWaiting: the line holds a key for the door already.
    virtual int BeforeSleep(bool& keyWaiting) {
        keyWaiting = false;
        return -1;
    }
    // The bytes the line holds for its far end, not taken yet.
    virtual size_t PendingOutput() const { return 0; }
};

// Claims the four UARTs' ports.
void AttachUarts();
// Every UART at power-on, with no line attached.
void ResetUarts();
// Serves each UART and its line; the board's delivery point runs it first.
void PollUarts();

// The line behind COM port 1..4; null leaves the port with nothing
// attached, and its addresses read as an empty bus (0xFF). A machine reset
// detaches every line.
void SetSerialLine(int port, std::unique_ptr<SerialLine> line);
SerialLine* GetSerialLine(int port);
// A line whose far end changed outside its Poll (a scripted caller that
// sent bytes or moved a modem line) has the next machine poll look at it;
// other lines are looked at whenever the coarse clock moves on.
void LineChanged(int port);
// The IRQ line the port's UART drives (jumpered); a reset puts the standard
// one back (COM1 and COM3 IRQ 4, COM2 and COM4 IRQ 3).
void SetUartIrq(int port, uint8_t irq);
// The board's idle wait: the door waits for input and has read all it has.
// Each line behind an empty receiver hears of it (SerialLine::InputWanted).
void DoorWaitsForInput();
// Hands every UART's unsent bytes to its line and drains the lines.
void DrainSerialLines();
// How long a wait without machine polls may last before a receiver needs
// one: before a paced line's receiver, with bytes still coming, would
// overrun, or before a receiver's bytes below the FIFO's trigger level are
// due for the character time-out (at the next poll on an unpaced line). 0
// when it must be served now, -1 when no receiver waits.
int64_t ReceiverDeadlineNs();

// A UART's registers as the chip holds them, for tests.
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

}  // namespace Host
