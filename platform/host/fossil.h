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
        // The main loop iterated since the line's last poll: the line
        // serves its descriptor at its next one.
        bool serveLine = true;
    };

    // The line behind COM port 1..4 for the driver; null ends the driver's
    // service of the port. The port's UART has nothing behind it then.
    void SetLine(int port, std::unique_ptr<SerialLine> line);
    SerialLine* Line(int port) const;
    const Port& At(int port) const { return ports_[port - 1]; }

    // Answers one call of the driver's interrupt; false when its port has
    // no line for the driver.
    bool Answer(Registers& regs);
    // The main loop iterated (main_loop.h): the port's line serves its
    // descriptor at the driver's next poll of it.
    void ServeLineSoon(int port) {
        if (ValidPort(port)) ports_[port - 1].serveLine = true;
    }
    // The driver holds a byte taken from the port's line that the door has
    // not read yet.
    bool HasUnreadInput(int port) const {
        return ValidPort(port) && ports_[port - 1].received >= 0;
    }
    // Drains every driver line (program end).
    void Drain();

  private:
    static bool ValidPort(int port) { return port >= 1 && port <= Uart::kComPortCount; }

    Port ports_[Uart::kComPortCount];
};

}  // namespace Host
