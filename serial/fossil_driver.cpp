// The serial port through an installed FOSSIL driver: every operation is
// one call of its software interrupt. The driver keeps the flow control
// itself, CTS and XON/XOFF toward the caller and RTS toward the modem, so
// the only thing that stops a send here is a full output buffer.
#include "platform/fossil_regs.h"
#include "platform/services.h"
#include "platform/str.h"
#include "serial/driver.h"

namespace {

// The framing of 8 data bits, no parity, 1 stop bit, as the UART's line
// control register has it.
constexpr uint8_t kEightNoneOne = 0x03;

// The port's number for the driver (COM1 is 0).
uint16_t fossilPort = 0;
// The speed code of the last rate set through the driver, and the framing.
uint8_t fossilSpeed = 0;
uint8_t fossilFraming = 0;

// One call of the driver for the port: function in AH, argument in AL.
// The other registers keep what the calls before left there: no function
// the door calls reads them, and the initialisation only asks BX not to
// hold the driver's own break-vector request (4F50h), which none of its
// answers does.
Registers fossilRegs;

uint16_t FossilCall(uint8_t function, uint8_t al = 0) {
    Registers& regs = fossilRegs;
    regs.ax = static_cast<uint16_t>(function << 8 | al);
    regs.dx = fossilPort;
    SoftwareInterrupt(Fossil::kVector, regs);
    return regs.ax;
}

bool FossilShows(uint16_t bit) {
    return (FossilCall(Fossil::kStatus) & bit) != 0;
}

// Speed and framing to the driver, once a speed it knows was set.
void SetParams() {
    if (fossilSpeed != 0) {
        FossilCall(Fossil::kSetParams,
                   static_cast<uint8_t>((fossilSpeed - 1) << Fossil::kSpeedShift | fossilFraming));
    }
}

// The driver lets the port go; DTR stays as it keeps it.
void Close() {
    FossilCall(Fossil::kDeinitialise);
}

// The driver gets the rate only when it has a code for it.
void SetRate(int32_t rate) {
    int32_t speed = Fossil::kLowestSpeed;
    for (uint8_t code = Fossil::kLowestSpeedCode; speed <= Fossil::kHighestSpeed; ++code) {
        if (rate == speed) fossilSpeed = (code % Fossil::kSpeedCodes) + 1;
        speed *= 2;
    }
    SetParams();
}

void SetFraming(uint8_t framing) {
    fossilFraming = framing;
    SetParams();
}

// The driver's FIFOs are its own business.
void SetFifo(int16_t) {}

bool CharReady() {
    return FossilShows(Fossil::LineStatus::kDataReady << 8);
}

int16_t ReadChar() {
    return FossilCall(Fossil::kReceiveWait) & 0xFF;
}

bool Carrier() {
    return FossilShows(Fossil::ModemStatus::kDcd);
}

bool OutputEmpty() {
    return FossilShows(Fossil::LineStatus::kOutputEmpty << 8);
}

// The driver's buffer takes a byte within a character time, 33 ms at
// 300 bit/s: one whole tick at least.
uint8_t TransmitTicks() {
    return 2;
}

// Each byte goes into the driver's output buffer while it has room.
uint8_t Send(const uint8_t* bytes, uint8_t count, SendMode, SendState& state) {
    for (uint8_t sent = 0; sent < count; ++sent) {
        if (FossilCall(Fossil::kTransmitNoWait, bytes[sent]) == 0) {
            state = SendState::kFull;
            return sent;
        }
    }
    state = SendState::kSent;
    return count;
}

constexpr PortDriver kFossilDriver = {
    Close,    SetRate, SetFraming,  SetFifo,       CharReady,
    ReadChar, Carrier, OutputEmpty, TransmitTicks, Send,
};

}  // namespace

// Initialising a port without a driver is a BIOS call that never answers
// with the driver's signature. A driver that takes the port gets DTR
// raised and flow control as the door keeps it.
const PortDriver* FossilOpen(int16_t port) {
    String setting;
    GetEnv("KESTOR_FOSSIL", setting);
    if (StrEqual(setting, "no")) return nullptr;
    fossilPort = static_cast<uint16_t>(port - 1);
    fossilSpeed = 0;
    fossilFraming = kEightNoneOne;
    if (FossilCall(Fossil::kInitialise) != Fossil::kSignature) return nullptr;
    FossilCall(Fossil::kSetDtr, Fossil::kDtrOn);
    FossilCall(Fossil::kFlowControl, Fossil::Flow::kXonXoffSend | Fossil::Flow::kCtsRts);
    return &kFossilDriver;
}
