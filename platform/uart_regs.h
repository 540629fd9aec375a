// The 8250/16450/16550A UART: register offsets from the port's base address
// and the bits of each register, for the driver and the host's chip model.
//
// Direction: "in" registers are read, "out" registers written, "in/out"
// both. Offsets 0 and 1 have two meanings: with LCR.DLAB clear they are the
// data and interrupt-enable registers, with it set the divisor latch.
#pragma once

#include <stdint.h>

namespace Uart {

constexpr uint16_t kRegisterCount = 8;

// ---- Offsets ----------------------------------------------------------------

constexpr uint16_t kRbr = 0;  // in,     DLAB 0: receive buffer
constexpr uint16_t kThr = 0;  // out,    DLAB 0: transmit holding
constexpr uint16_t kDll = 0;  // in/out, DLAB 1: divisor latch, low byte
constexpr uint16_t kIer = 1;  // in/out, DLAB 0: interrupt enable
constexpr uint16_t kDlm = 1;  // in/out, DLAB 1: divisor latch, high byte
constexpr uint16_t kIir = 2;  // in:  interrupt identification
constexpr uint16_t kFcr = 2;  // out: FIFO control (16550A; ignored by 8250/16450)
constexpr uint16_t kLcr = 3;  // in/out: line control
constexpr uint16_t kMcr = 4;  // in/out: modem control
constexpr uint16_t kLsr = 5;  // in: line status
constexpr uint16_t kMsr = 6;  // in: modem status
constexpr uint16_t kScr = 7;  // in/out: scratch

// ---- IER: interrupt enable (in/out, DLAB 0) -----------------------------------

namespace Ier {
constexpr uint8_t kRxData = 0x01;       // received data available (and FIFO time-out)
constexpr uint8_t kThrEmpty = 0x02;     // transmit holding register empty
constexpr uint8_t kLineStatus = 0x04;   // overrun, parity, framing error or break
constexpr uint8_t kModemStatus = 0x08;  // a change of CTS, DSR, RI or DCD
constexpr uint8_t kAll = 0x0F;
}  // namespace Ier

// ---- IIR: interrupt identification (in) ---------------------------------------

namespace Iir {
constexpr uint8_t kNoInterrupt = 0x01;  // bit 0 set: nothing pending
constexpr uint8_t kIdMask = 0x0E;       // bits 1-3: the pending source
constexpr uint8_t kModemStatus = 0x00;  // lowest priority
constexpr uint8_t kThrEmpty = 0x02;
constexpr uint8_t kRxData = 0x04;
constexpr uint8_t kLineStatus = 0x06;  // highest priority
constexpr uint8_t kRxTimeout = 0x0C;   // FIFO mode: data waiting, none for 4 character times
// Bit 0 and bits 1-2: equal to kRxData for received data with or without
// the time-out bit 3.
constexpr uint8_t kRxDataMask = 0x07;
constexpr uint8_t kFifoEnabled = 0xC0;  // bits 6-7 set while the FIFOs are on
}  // namespace Iir

// ---- FCR: FIFO control (out) --------------------------------------------------

namespace Fcr {
constexpr uint8_t kEnable = 0x01;   // both FIFOs on; changing it empties them
constexpr uint8_t kClearRx = 0x02;  // self-clearing
constexpr uint8_t kClearTx = 0x04;  // self-clearing
constexpr uint8_t kDmaMode = 0x08;
constexpr uint8_t kTriggerMask = 0xC0;  // receive interrupt level:
constexpr uint8_t kTrigger1 = 0x00;
constexpr uint8_t kTrigger4 = 0x40;
constexpr uint8_t kTrigger8 = 0x80;
constexpr uint8_t kTrigger14 = 0xC0;

// The receive interrupt levels in bytes, by their trigger bits.
struct TriggerLevel {
    uint8_t bits;
    uint8_t bytes;
};
constexpr TriggerLevel kTriggerLevels[] = {
    {kTrigger1, 1}, {kTrigger4, 4}, {kTrigger8, 8}, {kTrigger14, 14}};
}  // namespace Fcr

constexpr uint8_t kFifoDepth = 16;

// ---- LCR: line control (in/out) -----------------------------------------------

namespace Lcr {
constexpr uint8_t kWordLengthMask = 0x03;  // data bits - 5
constexpr uint8_t kTwoStopBits = 0x04;     // 1.5 with 5 data bits
constexpr uint8_t kParityEnable = 0x08;
constexpr uint8_t kEvenParity = 0x10;
constexpr uint8_t kStickParity = 0x20;
constexpr uint8_t kBreak = 0x40;
constexpr uint8_t kDlab = 0x80;  // offsets 0 and 1 address the divisor latch
}  // namespace Lcr

// ---- MCR: modem control (in/out) ----------------------------------------------

namespace Mcr {
constexpr uint8_t kDtr = 0x01;
constexpr uint8_t kRts = 0x02;
constexpr uint8_t kOut1 = 0x04;
constexpr uint8_t kOut2 = 0x08;  // on a PC, gates the UART's interrupt onto its IRQ line
constexpr uint8_t kLoop = 0x10;
constexpr uint8_t kAll = 0x1F;
}  // namespace Mcr

// ---- LSR: line status (in) ----------------------------------------------------

namespace Lsr {
constexpr uint8_t kDataReady = 0x01;
constexpr uint8_t kOverrun = 0x02;
constexpr uint8_t kParityError = 0x04;
constexpr uint8_t kFramingError = 0x08;
constexpr uint8_t kBreak = 0x10;
constexpr uint8_t kThrEmpty = 0x20;   // transmit holding register (or FIFO) empty
constexpr uint8_t kTxEmpty = 0x40;    // holding register and shift register empty
constexpr uint8_t kFifoError = 0x80;  // FIFO mode: an error byte is in the receive FIFO
constexpr uint8_t kErrors = 0x1E;     // bits 1-4, cleared by reading LSR
}  // namespace Lsr

// ---- MSR: modem status (in) ---------------------------------------------------

namespace Msr {
constexpr uint8_t kDeltaCts = 0x01;
constexpr uint8_t kDeltaDsr = 0x02;
constexpr uint8_t kTrailingRi = 0x04;  // RI went from on to off
constexpr uint8_t kDeltaDcd = 0x08;
constexpr uint8_t kDeltas = 0x0F;  // bits 0-3, cleared by reading MSR
constexpr uint8_t kCts = 0x10;
constexpr uint8_t kDsr = 0x20;
constexpr uint8_t kRi = 0x40;
constexpr uint8_t kDcd = 0x80;  // carrier detect
constexpr uint8_t kLines = 0xF0;
}  // namespace Msr

// The divisor latch divides the 1.8432 MHz crystal by 16 times its value.
constexpr uint32_t kDivisorClock = 115200;

// ---- The PC's standard COM ports ----------------------------------------------

struct ComPortWiring {
    uint16_t base;
    uint8_t irq;
};

constexpr int kComPortCount = 4;
constexpr ComPortWiring kComPorts[kComPortCount] = {
    {0x3F8, 4},  // COM1
    {0x2F8, 3},  // COM2
    {0x3E8, 4},  // COM3
    {0x2E8, 3},  // COM4
};

}  // namespace Uart
