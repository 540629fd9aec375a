// The PC's two 8259A programmable interrupt controllers: their ports, the
// command words and bits, and how IRQ lines map to vectors, for the driver
// and the host's chip model.
//
// Each controller has a command port (base) and a data port (base + 1). The
// command port takes ICW1, OCW2 and OCW3 (told apart by bits 3 and 4) and
// reads back IRR or ISR as OCW3 selected; the data port reads and writes the
// interrupt mask (OCW1) and takes ICW2 to ICW4 during initialisation. The
// second controller's output enters the first one's line 2.
#pragma once

#include <stdint.h>

namespace Pic {

// ---- Ports ------------------------------------------------------------------

constexpr uint16_t kMasterCommand = 0x20;  // in: IRR/ISR; out: ICW1, OCW2, OCW3
constexpr uint16_t kMasterData = 0x21;     // in/out: IMR; out: ICW2-4 while initialising
constexpr uint16_t kSlaveCommand = 0xA0;
constexpr uint16_t kSlaveData = 0xA1;
constexpr uint16_t kDataOffset = 1;

// ---- Lines and vectors --------------------------------------------------------

constexpr uint8_t kLinesPerController = 8;
constexpr uint8_t kLineCount = 16;
constexpr uint8_t kCascadeLine = 2;          // the slave's output on the master
constexpr uint8_t kMasterVectorBase = 0x08;  // IRQ 0-7: vectors 08h-0Fh
constexpr uint8_t kSlaveVectorBase = 0x70;   // IRQ 8-15: vectors 70h-77h

constexpr bool OnSlave(uint8_t irq) {
    return irq >= kLinesPerController;
}
constexpr uint8_t LineBit(uint8_t irq) {
    return static_cast<uint8_t>(1u << (irq % 8));
}
constexpr uint8_t VectorOf(uint8_t irq) {
    return OnSlave(irq) ? static_cast<uint8_t>(kSlaveVectorBase + irq - kLinesPerController)
                        : static_cast<uint8_t>(kMasterVectorBase + irq);
}

// ---- ICW1 (out, command port, bit 4 set) ----------------------------------------

namespace Icw1 {
constexpr uint8_t kIcw4Needed = 0x01;
constexpr uint8_t kSingle = 0x02;  // no cascade: no ICW3
constexpr uint8_t kInterval4 = 0x04;
constexpr uint8_t kLevelTriggered = 0x08;  // clear: edge-triggered, as on the PC
constexpr uint8_t kSelect = 0x10;
}  // namespace Icw1

// ---- ICW2 (out, data port): vector base, bits 3-7 -------------------------------

constexpr uint8_t kIcw2VectorMask = 0xF8;

// ---- ICW4 (out, data port) ------------------------------------------------------

namespace Icw4 {
constexpr uint8_t k8086Mode = 0x01;
constexpr uint8_t kAutoEoi = 0x02;
}  // namespace Icw4

// ---- OCW2 (out, command port, bits 3-4 clear) -------------------------------------

namespace Ocw2 {
constexpr uint8_t kLevelMask = 0x07;  // the line of a specific command
constexpr uint8_t kCommandMask = 0xE0;
constexpr uint8_t kNonSpecificEoi = 0x20;
constexpr uint8_t kSpecificEoi = 0x60;  // OR the line
constexpr uint8_t kRotateNonSpecificEoi = 0xA0;
constexpr uint8_t kRotateSpecificEoi = 0xE0;
}  // namespace Ocw2

// ---- OCW3 (out, command port, bit 3 set, bit 4 clear) -----------------------------

namespace Ocw3 {
constexpr uint8_t kIsrSelect = 0x01;     // with kReadRegister: ISR, else IRR
constexpr uint8_t kReadRegister = 0x02;  // bit 0 picks the register read back
constexpr uint8_t kPoll = 0x04;
constexpr uint8_t kSelect = 0x08;
constexpr uint8_t kReadIrr = kSelect | kReadRegister;
constexpr uint8_t kReadIsr = kSelect | kReadRegister | kIsrSelect;
}  // namespace Ocw3

// Tells the command-port writes apart.
constexpr uint8_t kCommandKindMask = Icw1::kSelect | Ocw3::kSelect;

}  // namespace Pic
