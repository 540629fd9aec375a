// The emulated FOSSIL driver (fossil.h).
#include "platform/host/fossil.h"

#include "platform/ascii.h"
#include "platform/fossil_regs.h"
#include "platform/uart_regs.h"

namespace {

using Port = Host::FossilDriver::Port;

constexpr int kPorts = Uart::kComPortCount;
// Function 01h's answer when the byte found no room.
constexpr uint8_t kTimedOut = 0x80;
// What function 04h tells of the driver: its highest function and revision.
constexpr uint16_t kDriverLevel = 0x1B05;

// Takes the caller's bytes from the line up to the next one for the door:
// XON and XOFF set the hold when the door asked for that flow control,
// and any other byte ends a held XOFF as on the UART.
void Fill(Port& p) {
    if (p.received >= 0) return;
    p.line->Poll(p.serveLine);
    p.serveLine = false;
    int byte;
    while ((byte = p.line->Receive()) >= 0) {
        bool flow = (p.flowControl & Fossil::Flow::kXonXoffSend) != 0;
        if (flow && (byte == Ascii::kXoff || byte == Ascii::kXon)) {
            p.xoffHeld = byte == Ascii::kXoff;
            continue;
        }
        p.xoffHeld = false;
        p.received = byte;
        return;
    }
}

bool Held(Port& p) {
    if ((p.flowControl & Fossil::Flow::kXonXoffSend) && p.xoffHeld) return true;
    return (p.flowControl & Fossil::Flow::kCtsRts) && !(p.line->ModemLines() & Uart::Msr::kCts);
}

bool Send(Port& p, uint8_t byte) {
    Fill(p);
    return !Held(p) && p.line->Transmit(byte);
}

// Line status in AH, modem status in AL.
uint16_t Status(Port& p) {
    Fill(p);
    uint8_t line = Fossil::LineStatus::kOutputEmpty;
    if (p.received >= 0) line |= Fossil::LineStatus::kDataReady;
    if (!Held(p)) line |= Fossil::LineStatus::kRoomToSend;
    uint8_t modem = (p.line->ModemLines() & Uart::Msr::kLines) | Fossil::ModemStatus::kAlwaysSet;
    return static_cast<uint16_t>(line << 8 | modem);
}

int TakeReceived(Port& p) {
    Fill(p);
    int byte = p.received;
    p.received = -1;
    return byte;
}

// The line's device gets the speed the code names (as a divisor of the
// UART's clock) and the framing.
void SetParams(Port& p, uint8_t params) {
    p.params = params;
    int32_t speed = Fossil::kSpeedsByCode[params >> Fossil::kSpeedShift];
    p.line->LineSettings(static_cast<uint16_t>(Uart::kDivisorClock / speed),
                         params & Fossil::kFramingMask);
}

void SetDtr(Port& p, bool on) {
    p.dtr = on;
    p.line->ModemControl(on ? Uart::Mcr::kDtr | Uart::Mcr::kRts : Uart::Mcr::kRts);
}

}  // namespace

namespace Host {

void FossilDriver::SetLine(int port, std::unique_ptr<SerialLine> line) {
    if (!ValidPort(port)) return;
    ports_[port - 1] = Port{};
    ports_[port - 1].line = std::move(line);
}

SerialLine* FossilDriver::Line(int port) const {
    return ValidPort(port) ? ports_[port - 1].line.get() : nullptr;
}

bool FossilDriver::Answer(Registers& regs) {
    if (regs.dx >= kPorts || !ports_[regs.dx].line) return false;
    Port& p = ports_[regs.dx];
    uint8_t al = regs.ax & 0xFF;
    switch (regs.ax >> 8) {
        case Fossil::kInitialise:
            p.open = true;
            regs.ax = Fossil::kSignature;
            regs.bx = kDriverLevel;
            break;
        case Fossil::kDeinitialise:
            p.open = false;
            break;
        case Fossil::kSetParams:
            SetParams(p, al);
            regs.ax = Status(p);
            break;
        case Fossil::kTransmitWait:
            regs.ax = static_cast<uint16_t>(Status(p) | (Send(p, al) ? 0 : kTimedOut << 8));
            break;
        case Fossil::kTransmitNoWait:
            regs.ax = Send(p, al) ? 1 : 0;
            break;
        case Fossil::kReceiveWait: {
            int byte = TakeReceived(p);
            regs.ax = byte >= 0 ? static_cast<uint16_t>(byte) : kTimedOut << 8;
            break;
        }
        case Fossil::kPeek:
            Fill(p);
            regs.ax = p.received >= 0 ? static_cast<uint16_t>(p.received) : Fossil::kNothingWaiting;
            break;
        case Fossil::kStatus:
            regs.ax = Status(p);
            break;
        case Fossil::kSetDtr:
            SetDtr(p, (al & Fossil::kDtrOn) != 0);
            break;
        case Fossil::kFlowControl:
            p.flowControl = al;
            break;
        default:
            break;
    }
    return true;
}

void FossilDriver::Drain() {
    for (Port& p : ports_) {
        if (p.line) p.line->Drain();
    }
}

}  // namespace Host
