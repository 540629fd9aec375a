// The line behind a serial port, as the emulated PC's UARTs (uart16550.h)
// and its FOSSIL driver (fossil.h) see it; in QEMU's words the character
// backend behind a serial device model. A line moves the bytes between the
// port and the caller and sets the modem status inputs. What a line hands
// over is its own affair: a connection to a caller hands over a key only
// when the door waits for input (InputWanted, main_loop.h), so that what
// the door has not read stays in the connection.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace Host {

// The line behind a serial port.
class SerialLine {
  public:
    virtual ~SerialLine() = default;
    // Moves bytes between the line and its buffers; runs at each poll of
    // its UART (or of the FOSSIL driver) before the UART takes and gives
    // bytes. serve: the main loop has iterated since the line's last poll
    // (main_loop.h), so the line reads and writes its descriptor now;
    // between iterations a poll makes no system call.
    virtual void Poll(bool serve) { (void)serve; }
    // The next byte from the caller, or -1 when none is waiting.
    virtual int Receive() = 0;
    // Takes one byte for the caller; false when the line takes none now.
    virtual bool Transmit(uint8_t byte) = 0;
    // Takes the bytes for the far end, first to last, as far as the line
    // takes them now: how many it took.
    virtual size_t TransmitBytes(const uint8_t* bytes, size_t count) {
        size_t taken = 0;
        while (taken < count && Transmit(bytes[taken])) ++taken;
        return taken;
    }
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
    // What should end the idle wait's sleep for a line (its entry in the
    // main loop's poll set): its descriptor showing the events (fd -1 for
    // none), a key the line holds for the door already (the sleep ends at
    // once), and the longest the line may go without being served (-1: no
    // bound).
    struct Watch {
        int fd = -1;
        short events = 0;
        bool keyWaiting = false;
        int64_t mostNs = -1;
    };
    // Before the board sleeps: the line sends what it holds, and says what
    // should wake the board.
    virtual Watch BeforeSleep() { return {}; }
    // The bytes the line holds for the caller, not taken yet.
    virtual size_t PendingOutput() const { return 0; }
};

}  // namespace Host
