// The serial port to the caller, the one way the rest of the door reaches
// it: through an installed FOSSIL driver when one takes the port, otherwise
// on the UART, received through its interrupt into a ring and sent by
// polling with CTS and XON/XOFF flow control (driver.h has the two). A
// caller may hold the output for 2160 BIOS timer ticks in all in a run;
// after that no send waits for a hold again, and no send waits on a line
// without carrier. Toward the modem the ring keeps RTS off while it is three
// quarters full, until it is read below a quarter; through a FOSSIL driver
// the driver's own RTS/CTS flow control does that.
//
// One port serves the whole run: ComOpen takes the first port 1..4 it is
// given and ComClose gives it back, leaving DTR on. Everything else does
// nothing while no port is open and then touches no I/O port.
#pragma once

#include <stdint.h>

#include "platform/str.h"

// irq: the UART's interrupt line 1..15, or 0 for the port's standard one.
void ComOpen(int16_t port, int16_t irq = 0);
void ComClose();
// Speed, then framing: data bits 5..8, parity 0 none, 1 even, 2 odd, stop
// bits 1..2.
void ComSetParams(int32_t rate, int16_t dataBits, int16_t parity, int16_t stopBits);
// Rate 0 leaves the divisor as it is.
void ComSetRate(int32_t rate);
// Any argument out of range leaves the line control register as it is.
void ComSetLine(int16_t dataBits, int16_t parity, int16_t stopBits);
// Level 1, 4, 8 or 14 turns the FIFOs on with that trigger level; any other
// value turns them off.
void ComSetFifo(int16_t level);

bool ComCharReady();
// The next received byte 0..255, or -1 when none is waiting.
int16_t ComReadChar();
// True while the modem shows carrier; true too when no port is open, as
// there is then no line that could be lost.
bool ComCarrier();
// Returns once the byte is in the transmitter, or dropped. While the
// caller holds it the wait gives its time away as the key wait does, and
// the sysop's F9 ends the program from there; the carrier's loss ends it.
void ComSendChar(uint8_t ch);
// Ends the caller's holds for the rest of the run: no send waits for CTS,
// XON or a line that takes nothing any more.
void ComEndHolds();
void ComSendString(StrRef text);
// The driver as the program's start finds it: no port open, the ring empty,
// the hold budget whole. Touches no I/O port.
void ComReset();
