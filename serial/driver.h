// The two drivers of the serial port behind one table of operations: the
// UART on its interrupt (uart_driver.cpp) and an installed FOSSIL driver
// (fossil_driver.cpp). ComOpen chooses one for the run; port.cpp calls it
// through the table and keeps the waits of a send, the run's hold budget
// and the closing drain above both. A driver keeps its own state and takes
// its settings as arguments; none of them waits for anything but the
// hardware.
#pragma once

#include <stdint.h>

// What stopped a send: nothing (every byte is in the transmitter or the
// driver's buffer), the caller's CTS, the caller's XOFF, or a transmitter
// that has no room now.
enum class SendState : uint8_t { kSent, kHeldByCts, kHeldByXoff, kFull };

// How a send treats the caller's holds: kCheckLines raises the modem
// control lines where one is off and stops at CTS off (the first try of
// some bytes, and each after a wait on a hold); kLinesChecked goes by the
// lines as the try before found them (each try after a wait for the
// transmitter); kIgnoreHolds raises the lines and sends regardless of CTS
// and XOFF, a byte at a time, so that a line that takes nothing shows at
// the next byte rather than after a FIFO's worth. Both that heed the holds
// stop at the caller's XOFF.
enum class SendMode : uint8_t { kCheckLines, kLinesChecked, kIgnoreHolds };

struct PortDriver {
    // Gives the port back; whatever is still to be sent is the caller's
    // business before.
    void (*close)();
    // A rate of 0 never comes here.
    void (*setRate)(int32_t rate);
    // The framing as the UART's line control register has it: word length,
    // stop bits and parity.
    void (*setFraming)(uint8_t framing);
    void (*setFifo)(int16_t level);
    bool (*charReady)();
    // The next received byte; only called when charReady said so.
    int16_t (*readChar)();
    bool (*carrier)();
    // Everything handed over has left the transmitter.
    bool (*outputEmpty)();
    // The tick changes within which a working line, at the slowest speed
    // the door runs at, takes what the transmitter holds now: a wait for
    // the transmitter that lasts longer is the caller's hold.
    uint8_t (*transmitTicks)();
    // Hands over as many of the count bytes as go now, first to last, and
    // says how many; state says what stopped it.
    uint8_t (*send)(const uint8_t* bytes, uint8_t count, SendMode mode, SendState& state);
};

// Takes COM port 1..4 on its UART, with its interrupt on line irq (0: the
// port's standard line).
const PortDriver& UartOpen(int16_t port, uint8_t irq);
// Asks an installed FOSSIL driver to take COM port 1..4, unless
// KESTOR_FOSSIL is "no"; null when none does.
const PortDriver* FossilOpen(int16_t port);
