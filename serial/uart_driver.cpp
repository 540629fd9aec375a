// The UART driver: an 8250, 16450 or 16550A programmed through its ports,
// receiving through its interrupt into a ring, sending by polling, a
// transmitter's worth (a 16550A's FIFO, or one byte) per line-status read.
// Toward the modem the ring keeps RTS off while it is three quarters full,
// until it is read below a quarter.
#include "platform/ascii.h"
#include "platform/pic_regs.h"
#include "platform/services.h"
#include "platform/uart_regs.h"
#include "serial/driver.h"

namespace {

constexpr uint16_t kRingSize = 1024;  // a power of two
constexpr uint16_t kRingMask = kRingSize - 1;
// Receive flow control: with this many unread bytes the ring asks the
// modem to hold the caller's bytes (RTS off), and below the second it asks
// for them again.
constexpr uint16_t kRxHoldAt = kRingSize / 4 * 3;
constexpr uint16_t kRxResumeBelow = kRingSize / 4;

// Both forms of flow control hold for the whole run.
constexpr bool kCtsFlow = true;
constexpr bool kXonXoffFlow = true;

// The open port.
uint16_t uartBase = 0;
// The bytes the transmitter takes once its holding register shows empty:
// the 16550A's FIFO while it is on, else one; and how many the last fill
// wrote.
uint8_t txRoom = 1;
uint8_t lastFill = 0;
// The tick changes a line takes for the transmitter's bytes, one whole
// tick more than they need: one byte takes less than a tick at every speed
// the door runs at (33 ms at 300 bit/s), a FIFO's 16 bytes about 2912 over
// the speed ticks (10 bits each, 18.2 ticks a second), 10 at 300 bit/s.
// Until a speed is set the FIFO's count is the slowest speed's.
constexpr uint8_t kByteTicks = 2;
constexpr int32_t kSlowestRate = 300;
constexpr int32_t kFifoBitTicks = 2912;
uint8_t fifoTicks = kByteTicks + kFifoBitTicks / kSlowestRate;
uint8_t irqVector = 0;
uint8_t irqMask = 0;
uint16_t picBase = Pic::kMasterCommand;
bool secondPic = false;
FarPtr savedComVector = 0;

// The receive ring: the interrupt handler alone writes rxBuffer, rxTail and
// xoffHeld, the main line alone writes rxHead. Each index is one
// 16-bit access, so neither side needs a lock; volatile makes every waiting
// loop read them afresh and keeps each slot's access on its side of the
// index update, whatever the optimiser does.
volatile uint8_t rxBuffer[kRingSize];
volatile uint16_t rxHead = 0;
volatile uint16_t rxTail = 0;
volatile bool xoffHeld = false;
// RTS is off because the ring is nearly full: the handler sets it as it
// lowers RTS, the main line clears it as it raises RTS again, with
// interrupts off, so that each change of the modem control register is
// whole.
volatile bool rxHeld = false;

uint8_t UartIn(uint16_t reg) {
    return PortIn(uartBase + reg);
}
void UartOut(uint16_t reg, uint8_t value) {
    PortOut(uartBase + reg, value);
}

bool UartShows(uint16_t reg, uint8_t bit) {
    return (UartIn(reg) & bit) != 0;
}

uint16_t Unread() {
    return (rxTail - rxHead) & kRingMask;
}

// The ring is three quarters full: RTS goes off, so that a modem with
// hardware flow control keeps what comes next until the door has read the
// ring down. The pass goes on with what the UART holds already.
void HoldReceiving() {
    rxHeld = true;
    UartOut(Uart::kMcr, UartIn(Uart::kMcr) & static_cast<uint8_t>(~Uart::Mcr::kRts));
}

// The UART's interrupt: drains the receiver while it has data, storing every
// byte but XON and XOFF, which set the flow state. The pass goes on past
// them: ended with the FIFO still at its trigger level, the UART's interrupt
// output would stay high and the edge-triggered controller would never see
// another request. A byte that finds the ring full (1023 unread) is dropped,
// so nothing already received is lost. Then the end-of-interrupt, to the
// second controller first when the line is on it. The byte that makes the
// ring three quarters full lowers RTS (HoldReceiving).
void ComReceiveIsr() {
    if ((UartIn(Uart::kIir) & Uart::Iir::kRxDataMask) == Uart::Iir::kRxData) {
        do {
            uint8_t byte = UartIn(Uart::kRbr);
            if (kXonXoffFlow && byte == Ascii::kXoff) {
                xoffHeld = true;
                continue;
            }
            if (kXonXoffFlow && byte == Ascii::kXon) {
                xoffHeld = false;
                continue;
            }
            xoffHeld = false;
            uint16_t tail = rxTail;
            uint16_t next = (tail + 1) & kRingMask;
            if (next != rxHead) {
                rxBuffer[tail] = byte;
                rxTail = next;
                if (!rxHeld && Unread() >= kRxHoldAt) HoldReceiving();
            }
        } while (UartIn(Uart::kLsr) & Uart::Lsr::kDataReady);
    }
    if (secondPic) PortOut(Pic::kSlaveCommand, Pic::Ocw2::kNonSpecificEoi);
    PortOut(Pic::kMasterCommand, Pic::Ocw2::kNonSpecificEoi);
}

uint8_t FifoControl(int16_t level) {
    for (const Uart::Fcr::TriggerLevel& trigger : Uart::Fcr::kTriggerLevels) {
        if (trigger.bytes == level) return Uart::Fcr::kEnable | trigger.bits;
    }
    return 0;
}

// A 16550A with its FIFOs on shows both IIR bits 6 and 7; a 16550, whose
// FIFOs do not work, only bit 7; an 8250 or 16450, which has none, neither.
void SetFifo(int16_t level) {
    uint8_t control = FifoControl(level);
    UartOut(Uart::kFcr, control);
    txRoom = 1;
    if (control != 0 && (UartIn(Uart::kIir) & Uart::Iir::kFifoEnabled) == Uart::Iir::kFifoEnabled) {
        txRoom = Uart::kFifoDepth;
    }
}

constexpr uint8_t kModemLinesUp = Uart::Mcr::kDtr | Uart::Mcr::kRts | Uart::Mcr::kOut2;

// The modem control lines that should be on: DTR, OUT2, and RTS unless the
// ring holds the caller's bytes back.
uint8_t ModemLinesWanted() {
    return rxHeld ? kModemLinesUp & static_cast<uint8_t>(~Uart::Mcr::kRts) : kModemLinesUp;
}

// Raises what is off of the lines that should be on. Writing the register
// when they already are changes nothing on the chip, so the write is left
// out: it would cost a slow I/O cycle for every byte sent. The write is
// made with interrupts off, as the handler may lower RTS in between.
void RaiseModemLines() {
    if ((UartIn(Uart::kMcr) & ModemLinesWanted()) == ModemLinesWanted()) return;
    DisableInterrupts();
    UartOut(Uart::kMcr, UartIn(Uart::kMcr) | ModemLinesWanted());
    EnableInterrupts();
}

// The ring has been read down: RTS goes on again, and the modem sends on.
void ResumeReceiving() {
    DisableInterrupts();
    rxHeld = false;
    UartOut(Uart::kMcr, UartIn(Uart::kMcr) | Uart::Mcr::kRts);
    EnableInterrupts();
}

// Lets go of the port: masks the line, silences the UART with its FIFO
// off and puts the old vector back. DTR stays on, so the modem keeps the
// call when the door returns to the BBS.
void Close() {
    SetFifo(0);
    DisableInterrupts();
    uint16_t maskPort = picBase + Pic::kDataOffset;
    PortOut(maskPort, PortIn(maskPort) | irqMask);
    UartOut(Uart::kIer, 0);
    UartOut(Uart::kMcr, UartIn(Uart::kMcr) & static_cast<uint8_t>(~Uart::Mcr::kOut2));
    SetVector(irqVector, savedComVector);
    EnableInterrupts();
    UartOut(Uart::kMcr, UartIn(Uart::kMcr) & static_cast<uint8_t>(~Uart::Mcr::kRts));
}

// The divisor is 115200 over the rate, truncated, its low 16 bits written
// as they are (a rate above 115200 gives 0).
void SetRate(int32_t rate) {
    fifoTicks = kByteTicks + kFifoBitTicks / (rate < kSlowestRate ? kSlowestRate : rate);
    uint16_t divisor = static_cast<uint16_t>(static_cast<int32_t>(Uart::kDivisorClock) / rate);
    DisableInterrupts();
    uint8_t lineControl = UartIn(Uart::kLcr);
    UartOut(Uart::kLcr, lineControl | Uart::Lcr::kDlab);
    UartOut(Uart::kDll, static_cast<uint8_t>(divisor));
    UartOut(Uart::kDlm, static_cast<uint8_t>(divisor >> 8));
    UartOut(Uart::kLcr, lineControl);
    EnableInterrupts();
}

void SetFraming(uint8_t framing) {
    DisableInterrupts();
    UartOut(Uart::kLcr, framing);
    EnableInterrupts();
}

bool CharReady() {
    return rxHead != rxTail;
}

int16_t ReadChar() {
    uint16_t head = rxHead;
    uint8_t byte = rxBuffer[head];
    rxHead = (head + 1) & kRingMask;
    if (rxHeld && Unread() < kRxResumeBelow) ResumeReceiving();
    return byte;
}

bool Carrier() {
    return UartShows(Uart::kMsr, Uart::Msr::kDcd);
}

bool OutputEmpty() {
    return UartShows(Uart::kLsr, Uart::Lsr::kTxEmpty);
}

uint8_t TransmitTicks() {
    return lastFill > 1 ? fifoTicks : kByteTicks;
}

// Raises DTR, RTS and OUT2 again where one is off and stops at CTS off, as
// the mode says. Then, each time the holding register shows empty, fills
// the transmitter (16 bytes into a 16550A's FIFO, one into an 8250's
// register) unless the caller's XOFF came meanwhile.
uint8_t Send(const uint8_t* bytes, uint8_t count, SendMode mode, SendState& state) {
    if (mode != SendMode::kLinesChecked) RaiseModemLines();
    if (mode == SendMode::kCheckLines && kCtsFlow && !UartShows(Uart::kMsr, Uart::Msr::kCts)) {
        state = SendState::kHeldByCts;
        return 0;
    }
    uint8_t sent = 0;
    while (sent < count) {
        if (mode != SendMode::kIgnoreHolds && kXonXoffFlow && xoffHeld) {
            state = SendState::kHeldByXoff;
            return sent;
        }
        if (!UartShows(Uart::kLsr, Uart::Lsr::kThrEmpty)) {
            state = SendState::kFull;
            return sent;
        }
        uint8_t fill = mode == SendMode::kIgnoreHolds ? 1 : txRoom;
        uint8_t room = count - sent < fill ? count - sent : fill;
        DisableInterrupts();
        PortOutBytes(uartBase + Uart::kThr, bytes + sent, room);
        EnableInterrupts();
        sent += room;
        lastFill = room;
    }
    state = SendState::kSent;
    return count;
}

constexpr PortDriver kUartDriver = {
    Close,    SetRate, SetFraming,  SetFifo,       CharReady,
    ReadChar, Carrier, OutputEmpty, TransmitTicks, Send,
};

}  // namespace

// Hooks the port's interrupt line, empties the ring with the caller's flow
// released, raises DTR, RTS and OUT2, enables the received-data interrupt
// and unmasks the line; divisor and framing stay as they were.
const PortDriver& UartOpen(int16_t port, uint8_t irq) {
    const Uart::ComPortWiring& wiring = Uart::kComPorts[port - 1];
    if (irq == 0) irq = wiring.irq;
    secondPic = Pic::OnSlave(irq);
    picBase = secondPic ? Pic::kSlaveCommand : Pic::kMasterCommand;
    uartBase = wiring.base;
    irqVector = Pic::VectorOf(irq);
    irqMask = Pic::LineBit(irq);
    rxHead = 0;
    rxTail = 0;
    xoffHeld = false;
    rxHeld = false;
    txRoom = 1;
    lastFill = 0;
    fifoTicks = kByteTicks + kFifoBitTicks / kSlowestRate;

    UartIn(Uart::kRbr);
    UartIn(Uart::kIir);
    DisableInterrupts();
    savedComVector = GetVector(irqVector);
    SetVector(irqVector, InterruptEntry(ComReceiveIsr));
    UartOut(Uart::kMcr, UartIn(Uart::kMcr) | kModemLinesUp);
    UartOut(Uart::kIer, Uart::Ier::kRxData);
    uint16_t maskPort = picBase + Pic::kDataOffset;
    PortOut(maskPort, PortIn(maskPort) & static_cast<uint8_t>(~irqMask));
    EnableInterrupts();
    SetFifo(14);
    // IER written again with the FIFO on: some UARTs, emulated ones among
    // them, arm the FIFO's character time-out only then; on the others it
    // changes nothing.
    UartOut(Uart::kIer, Uart::Ier::kRxData);
    return kUartDriver;
}
