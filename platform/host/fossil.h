// The emulated PC's FOSSIL driver: it answers the serial software interrupt
// for the COM ports whose line the option fossil gives to it (KESTOR_COMn,
// line_backends.h), as a resident driver on a PC would.
//
// Such a line stands behind no UART: the driver moves the line's bytes
// itself, one received byte at a time (the rest stays in the line, as a
// UART's line keeps it), and the door's bytes straight to the line, so its
// output buffer is always empty. Its
// flow control is the one the door sets: the caller's XON and XOFF and CTS
// hold the output, and while held the driver takes no byte. DTR stays as
// the door last set it, also once the port is given back. Calls for a port
// without such a line are left to the BIOS, which never answers with the
// driver's signature.
#pragma once

#include <stdint.h>

#include <memory>

#include "platform/host/uart16550.h"
#include "platform/services.h"

namespace Host {

// The line behind COM port 1..4 for the driver; null ends the driver's
// service of the port. The port's UART has nothing behind it then.
void SetFossilLine(int port, std::unique_ptr<SerialLine> line);
SerialLine* GetFossilLine(int port);
// Answers one call of the driver's interrupt; false when its port has no
// line for the driver.
bool AnswerFossil(Registers& regs);
// The door waits for input: a port whose received byte the door has read
// may take the next from its line.
void FossilWaitsForInput();
// Drains every driver line (program end).
void DrainFossilLines();
// Every port without a line and at its start.
void ResetFossil();

// A port's state as the driver holds it, for tests.
struct FossilPortState {
    bool open;  // initialised and not given back
    bool dtr;
    uint8_t flowControl;
    uint8_t params;  // the last speed and framing set, 0xFF none
};
FossilPortState FossilState(int port);

}  // namespace Host
