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

#include "platform/host/serial_line.h"
#include "platform/services.h"
#include "platform/uart_regs.h"

namespace Host {

class FossilDriver {
  public:
    // A port's state as the driver holds it.
    struct Port {
        std::unique_ptr<SerialLine> line;
        bool open = false;  // initialised and not given back
        bool dtr = true;
        uint8_t flowControl = 0;
        uint8_t params = 0xFF;  // the last speed and framing set, 0xFF none
        int received = -1;      // the byte taken from the line and not read yet
        bool xoffHeld = false;
        // The board's looks outside at the last call, and whether the board
        // looked since the line's last poll.
        int lastLooks = -1;
        bool looked = true;
    };

    // The line behind COM port 1..4 for the driver; null ends the driver's
    // service of the port. The port's UART has nothing behind it then.
    void SetLine(int port, std::unique_ptr<SerialLine> line);
    SerialLine* Line(int port) const;
    const Port& At(int port) const { return ports_[port - 1]; }

    // Answers one call of the driver's interrupt; false when its port has
    // no line for the driver. looks: the board's looks outside (board.h).
    bool Answer(Registers& regs, int looks);
    // The door waits for input: a port whose received byte the door has
    // read may take the next from its line.
    void DoorWaitsForInput();
    // Drains every driver line (program end).
    void Drain();

  private:
    Port ports_[Uart::kComPortCount];
};

}  // namespace Host
