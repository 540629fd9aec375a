// The 8259A pair: interrupt requests, masks, priorities, in-service bits and
// end-of-interrupt commands, with the initialisation sequence and the IRR and
// ISR reads of OCW3. Special mask mode, rotation and poll mode are not
// modelled; such commands are taken and ignored.
#include "platform/host/pic8259.h"

#include "platform/pic_regs.h"

namespace {

using Controller = Host::Pic8259Pair::Controller;
using Expect = Controller::Expect;

constexpr uint8_t kBiosMasterMask = 0xB8;  // IRQ 0, 1, 2 and 6 unmasked
constexpr uint8_t kBiosSlaveMask = 0x9D;   // IRQ 9, 13 and 14 unmasked

// The line a controller would pass to the CPU now: the highest-priority
// unmasked request above every line in service, or -1.
int DueLine(const Controller& c, uint8_t requests) {
    uint8_t open = requests & static_cast<uint8_t>(~c.imr);
    if (open == 0) return -1;
    for (int line = 0; line < Pic::kLinesPerController; ++line) {
        uint8_t bit = static_cast<uint8_t>(1u << line);
        if (c.isr & bit) return -1;
        if (open & bit) return line;
    }
    return -1;
}

// Accepts the line: in service unless in automatic-EOI mode, and an edge
// request is used up.
uint8_t Accept(Controller& c, int line) {
    uint8_t bit = static_cast<uint8_t>(1u << line);
    if (!c.autoEoi) c.isr |= bit;
    c.edges &= static_cast<uint8_t>(~bit);
    return static_cast<uint8_t>(c.vectorBase + line);
}

void EndOfInterrupt(Controller& c, uint8_t command) {
    switch (command & Pic::Ocw2::kCommandMask) {
        case Pic::Ocw2::kNonSpecificEoi:
        case Pic::Ocw2::kRotateNonSpecificEoi:
            c.isr &= static_cast<uint8_t>(c.isr - 1);  // the highest-priority bit
            break;
        case Pic::Ocw2::kSpecificEoi:
        case Pic::Ocw2::kRotateSpecificEoi:
            c.isr &= static_cast<uint8_t>(~(1u << (command & Pic::Ocw2::kLevelMask)));
            break;
        default:
            break;
    }
}

void WriteCommand(Controller& c, uint8_t value) {
    if (value & Pic::Icw1::kSelect) {
        c.imr = 0;
        c.isr = 0;
        c.edges = 0;
        c.readIsr = false;
        c.autoEoi = false;
        c.levelTriggered = (value & Pic::Icw1::kLevelTriggered) != 0;
        c.single = (value & Pic::Icw1::kSingle) != 0;
        c.icw4Needed = (value & Pic::Icw1::kIcw4Needed) != 0;
        c.expect = Expect::kIcw2;
    } else if (value & Pic::Ocw3::kSelect) {
        if (value & Pic::Ocw3::kReadRegister) c.readIsr = (value & Pic::Ocw3::kIsrSelect) != 0;
    } else {
        EndOfInterrupt(c, value);
    }
}

void WriteData(Controller& c, uint8_t value) {
    switch (c.expect) {
        case Expect::kIcw2:
            c.vectorBase = value & Pic::kIcw2VectorMask;
            c.expect = !c.single      ? Expect::kIcw3
                       : c.icw4Needed ? Expect::kIcw4
                                      : Expect::kOperating;
            break;
        case Expect::kIcw3:
            c.expect = c.icw4Needed ? Expect::kIcw4 : Expect::kOperating;
            break;
        case Expect::kIcw4:
            c.autoEoi = (value & Pic::Icw4::kAutoEoi) != 0;
            c.expect = Expect::kOperating;
            break;
        case Expect::kOperating:
            c.imr = value;
            break;
    }
}

}  // namespace

namespace Host {

Pic8259Pair::Pic8259Pair() {
    master_.imr = kBiosMasterMask;
    master_.vectorBase = Pic::kMasterVectorBase;
    slave_.imr = kBiosSlaveMask;
    slave_.vectorBase = Pic::kSlaveVectorBase;
}

// The slave's output enters the master as a request on the cascade line.
uint8_t Pic8259Pair::MasterRequests() const {
    uint8_t requests = OwnRequests(master_);
    if (DueLine(slave_, OwnRequests(slave_)) >= 0) requests |= Pic::LineBit(Pic::kCascadeLine);
    return requests;
}

uint8_t Pic8259Pair::Requests(const Controller& c) const {
    return &c == &master_ ? MasterRequests() : OwnRequests(c);
}

Pic8259Pair::Controller& Pic8259Pair::OfLine(uint8_t line) {
    return Pic::OnSlave(line) ? slave_ : master_;
}

Pic8259Pair::Controller& Pic8259Pair::AtPort(uint16_t port) {
    return (port & ~Pic::kDataOffset) == Pic::kSlaveCommand ? slave_ : master_;
}

uint8_t Pic8259Pair::In(uint16_t port) {
    Controller& c = AtPort(port);
    if (port & Pic::kDataOffset) return c.imr;
    return c.readIsr ? c.isr : Requests(c);
}

void Pic8259Pair::Out(uint16_t port, uint8_t value) {
    Controller& c = AtPort(port);
    if (port & Pic::kDataOffset) {
        WriteData(c, value);
    } else {
        WriteCommand(c, value);
    }
}

// A request from the slave goes in through the master's cascade line.
int Pic8259Pair::Acknowledge() {
    if (!Requested()) return -1;  // the usual case, at once
    int line = DueLine(master_, MasterRequests());
    if (line < 0) return -1;
    if (line == Pic::kCascadeLine && !(OwnRequests(master_) & Pic::LineBit(line))) {
        Accept(master_, line);
        return Accept(slave_, DueLine(slave_, OwnRequests(slave_)));
    }
    return Accept(master_, line);
}

void Pic8259Pair::Raise(uint8_t line) {
    if (line >= Pic::kLineCount) return;
    Controller& c = OfLine(line);
    uint8_t bit = Pic::LineBit(line);
    if (!(c.levels & bit)) c.edges |= bit;
    c.levels |= bit;
}

// A request withdrawn before it was acknowledged is gone.
void Pic8259Pair::Lower(uint8_t line) {
    if (line >= Pic::kLineCount) return;
    Controller& c = OfLine(line);
    uint8_t bit = static_cast<uint8_t>(~Pic::LineBit(line));
    c.levels &= bit;
    c.edges &= bit;
}

}  // namespace Host
