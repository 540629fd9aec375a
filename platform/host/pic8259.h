// The emulated PC's two 8259A interrupt controllers, cascaded on line 2 of
// the first. They start as a PC BIOS leaves them: vectors 08h and 70h,
// edge-triggered, fully nested with fixed priorities, the timer, keyboard,
// cascade and floppy lines and IRQ 9, 13 and 14 unmasked.
#pragma once

#include <stdint.h>

#include "platform/host/bus.h"

namespace Host {

class Pic8259Pair final : public PortDevice {
  public:
    // What one controller holds.
    struct Controller {
        uint8_t imr = 0xFF;
        uint8_t isr = 0;
        uint8_t levels = 0;  // lines held high
        uint8_t edges = 0;   // rising edges not yet acknowledged
        uint8_t vectorBase = 0;
        bool levelTriggered = false;
        bool autoEoi = false;
        bool readIsr = false;
        bool single = false;
        bool icw4Needed = false;
        // The initialisation words still expected after ICW1.
        enum class Expect : uint8_t { kOperating, kIcw2, kIcw3, kIcw4 } expect = Expect::kOperating;
    };

    // The pair as the BIOS leaves it.
    Pic8259Pair();

    // Ports 20h/21h and A0h/A1h.
    uint8_t In(uint16_t port) override;
    void Out(uint16_t port, uint8_t value) override;
    // A device drives request line 0..15 high, or low again.
    void Raise(uint8_t line);
    void Lower(uint8_t line);

    // The vector the CPU takes now (the pair's interrupt acknowledge
    // cycle), or -1 when no interrupt is due.
    int Acknowledge();
    // Some line holds a request, masked or not: only then may one be due.
    bool Requested() const { return (OwnRequests(master_) | OwnRequests(slave_)) != 0; }

    // Controller 0 is the first, 1 the second; its requests as IRR shows
    // them (the first's with the second's output on the cascade line).
    const Controller& At(int controller) const { return controller == 0 ? master_ : slave_; }
    uint8_t Requests(const Controller& c) const;

  private:
    static uint8_t OwnRequests(const Controller& c) {
        return c.levelTriggered ? c.levels : c.edges;
    }
    uint8_t MasterRequests() const;
    Controller& OfLine(uint8_t line);
    Controller& AtPort(uint16_t port);

    Controller master_;
    Controller slave_;
};

}  // namespace Host
