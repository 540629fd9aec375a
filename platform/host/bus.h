// What a chip of the emulated PC sees of its board: the I/O ports it claims
// and its wiring. The chips know nothing else of the
// board; the board (board.h) wires them together.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace Host {

// A chip on the I/O-port bus: the board hands it every access to the ports
// it claimed.
class PortDevice {
  public:
    virtual uint8_t In(uint16_t port) = 0;
    virtual void Out(uint16_t port, uint8_t value) = 0;
    // The bytes written to port one after the other.
    virtual void OutBytes(uint16_t port, const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) Out(port, bytes[i]);
    }

  protected:
    ~PortDevice() = default;
};

// The board's side of a chip besides its ports: the interrupt request
// lines 0..15, which the chip drives high or low again and the interrupt
// controllers take; the CPU's interrupt flag, which a chip that models time
// asks (while it is on, a request would have been served in time on the PC,
// however late the host runs the program); and the board's poll of its
// chips, which a chip asks for when an access left it work.
class ChipWiring {
  public:
    virtual void Raise(uint8_t line) = 0;
    virtual void Lower(uint8_t line) = 0;
    virtual bool InterruptsOn() const = 0;
    virtual void PollWanted() = 0;

  protected:
    ~ChipWiring() = default;
};

}  // namespace Host
