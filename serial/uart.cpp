#include "serial/uart.h"

#include "door/state.h"
#include "multitask/multitask.h"
#include "platform/ascii.h"
#include "platform/fossil_regs.h"
#include "platform/pic_regs.h"
#include "platform/program.h"
#include "platform/services.h"
#include "platform/uart_regs.h"

namespace {

constexpr uint16_t kRingSize = 1024;  // a power of two
constexpr uint16_t kRingMask = kRingSize - 1;
// Receive flow control: with this many unread bytes the ring asks the
// modem to hold the caller's bytes (RTS off), and below the second it asks
// for them again.
constexpr uint16_t kRxHoldAt = kRingSize / 4 * 3;
constexpr uint16_t kRxResumeBelow = kRingSize / 4;
// About two minutes of BIOS ticks: how long a caller may hold the door's
// output in a whole run.
constexpr uint16_t kHoldBudgetTicks = 2160;
// The tick changes a byte may wait for the holding register before the wait
// counts as a hold.
constexpr uint8_t kLineSpeedTicks = 2;
// About two seconds for the transmitter to empty before the port closes:
// 16 bytes at 300 bits per second take half a second.
constexpr uint16_t kCloseBudgetTicks = 36;
constexpr int16_t kFirstDataBits = 5;
constexpr int16_t kLastDataBits = 8;

enum Parity : int16_t { kNoParity = 0, kEvenParity = 1, kOddParity = 2 };

// Both forms of flow control hold for the whole run.
constexpr bool kCtsFlow = true;
constexpr bool kXonXoffFlow = true;

// The open port.
bool portOpen = false;
uint16_t uartBase = 0;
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

void SetFifo(int16_t level) {
    UartOut(Uart::kFcr, FifoControl(level));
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

// One tick of the close's budget: false when it is used up. Only a change
// of the tick word counts, so the midnight reset costs one tick like any
// other.
bool BudgetLeft(uint16_t& noted, uint16_t& budget) {
    uint16_t now = BiosTicks();
    if (now == noted) return true;
    noted = now;
    return --budget != 0;
}

bool UartShows(uint16_t reg, uint8_t bit) {
    return (UartIn(reg) & bit) != 0;
}

// The port goes through an installed FOSSIL driver for the whole run:
// fossilPort is its number for the driver (COM1 is 0).
bool viaFossil = false;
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

// Asks the driver to take port (1..4), unless KESTOR_FOSSIL is "no"; true
// when one does. Initialising a port without a driver is a BIOS call that
// never answers with the driver's signature.
bool FossilTakes(int16_t port) {
    String setting;
    GetEnv("KESTOR_FOSSIL", setting);
    if (StrEqual(setting, "no")) return false;
    fossilPort = static_cast<uint16_t>(port - 1);
    fossilSpeed = 0;
    fossilFraming = kLastDataBits - kFirstDataBits;
    return FossilCall(Fossil::kInitialise) == Fossil::kSignature;
}

// Speed and framing to the driver, once a speed it knows was set.
void FossilSetParams() {
    if (fossilSpeed != 0) {
        FossilCall(Fossil::kSetParams,
                   static_cast<uint8_t>((fossilSpeed - 1) << Fossil::kSpeedShift | fossilFraming));
    }
}

// The open port's modem shows carrier.
bool CarrierUp() {
    if (viaFossil) return FossilShows(Fossil::ModemStatus::kDcd);
    return UartShows(Uart::kMsr, Uart::Msr::kDcd);
}

// The transmitter or the driver's output buffer is empty.
bool OutputEmpty() {
    if (viaFossil) return FossilShows(Fossil::LineStatus::kOutputEmpty << 8);
    return UartShows(Uart::kLsr, Uart::Lsr::kTxEmpty);
}

// What is left of the run's hold budget: the tick changes a caller may
// still hold the output for, with CTS off, with XOFF or with a line that
// takes nothing, counted across all bytes. Once it is spent no send waits
// for a hold again, so no caller can keep the node by holding its output.
uint16_t holdTicksLeft = kHoldBudgetTicks;
// The last byte found the holding register full once the holds were spent
// or the carrier was gone.
bool lastByteDropped = false;

// One pass of a wait on a caller's hold: false once the holds are spent,
// and while the carrier is gone, as a line without a caller holds nothing
// (a port with nothing attached shows CTS off too). The pass gives its
// time away as the key wait does, and the sysop's quit key ends the door
// from here as from the key wait (other local keys stay for later).
bool Holding(uint16_t& noted) {
    if (holdTicksLeft == 0 || !CarrierUp()) return false;
    if (TakeWaitingKey(ScanCode::kF9)) ProgramEnd(0);
    GiveUpIdleTime();
    uint16_t now = BiosTicks();
    if (now != noted) {
        noted = now;
        --holdTicksLeft;
    }
    return holdTicksLeft != 0;
}

// Hands the byte to the driver, or to the holding register when it is
// empty; false when neither takes it now.
bool Sent(uint8_t ch) {
    if (viaFossil) return FossilCall(Fossil::kTransmitNoWait, ch) != 0;
    if (!UartShows(Uart::kLsr, Uart::Lsr::kThrEmpty)) return false;
    DisableInterrupts();
    UartOut(Uart::kThr, ch);
    EnableInterrupts();
    return true;
}

// The holding register (or the driver's buffer) takes a byte within a
// character time, less than a tick at every speed the door runs at; so the
// wait spins through two tick changes (one whole tick at least), and what
// comes after them is a hold (on Linux a connection the caller does not
// read). Once the holds are spent a byte that is not taken by then is
// dropped, and while the register stays full the bytes after it are
// dropped at once. Without carrier nobody waits for the byte: one that is
// not taken at once is dropped. noted: the tick word the byte's send noted
// last.
void SendWithin(uint8_t ch, uint16_t noted) {
    uint8_t lineSpeedTicks = kLineSpeedTicks;
    while (!Sent(ch)) {
        if (!CarrierUp()) {
            lastByteDropped = true;
            return;
        }
        if (lastByteDropped && holdTicksLeft == 0) return;
        if (lineSpeedTicks != 0) {
            uint16_t now = BiosTicks();
            if (now != noted) --lineSpeedTicks;
            noted = now;
        } else if (!Holding(noted)) {
            lastByteDropped = true;
            return;
        }
    }
    lastByteDropped = false;
}

}  // namespace

void ComReset() {
    portOpen = false;
    viaFossil = false;
    rxHead = 0;
    rxTail = 0;
    xoffHeld = false;
    rxHeld = false;
    holdTicksLeft = kHoldBudgetTicks;
    lastByteDropped = false;
}

// With a FOSSIL driver serving the port, hands the port to it with DTR
// raised and flow control as the door keeps it. Otherwise hooks the port's
// interrupt line (the standard one, or Door.IrqOverride), empties the ring
// with the caller's flow released, raises DTR, RTS and OUT2, enables the
// received-data interrupt and unmasks the line; divisor and framing stay
// as they were.
void ComOpen(int16_t port) {
    if (portOpen || port < 1 || port > Uart::kComPortCount) return;
    ComReset();
    portOpen = true;
    viaFossil = FossilTakes(port);
    if (viaFossil) {
        FossilCall(Fossil::kSetDtr, Fossil::kDtrOn);
        FossilCall(Fossil::kFlowControl, Fossil::Flow::kXonXoffSend | Fossil::Flow::kCtsRts);
        return;
    }
    const Uart::ComPortWiring& wiring = Uart::kComPorts[port - 1];
    uint8_t irq = Door.IrqOverride != 0 ? static_cast<uint8_t>(Door.IrqOverride) : wiring.irq;
    secondPic = Pic::OnSlave(irq);
    picBase = secondPic ? Pic::kSlaveCommand : Pic::kMasterCommand;
    uartBase = wiring.base;
    irqVector = Pic::VectorOf(irq);
    irqMask = Pic::LineBit(irq);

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
}

// Lets the transmitter empty (for a bounded time, as switching the FIFO off
// discards what it still holds, and not at all when the last byte found the
// holding register full after the holds were spent, the line taking
// nothing, or when the carrier is gone, as nobody waits for the bytes),
// then masks the line, silences the UART and puts the old vector
// back; a FOSSIL driver is released instead. DTR stays on, so the modem
// keeps the call when the door returns to the BBS.
void ComClose() {
    if (!portOpen) return;
    portOpen = false;
    uint16_t noted = BiosTicks();
    uint16_t budget = kCloseBudgetTicks;
    while (!lastByteDropped && !OutputEmpty() && CarrierUp() && BudgetLeft(noted, budget)) {
    }
    if (viaFossil) {
        FossilCall(Fossil::kDeinitialise);
        return;
    }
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

void ComSetParams(int32_t rate, int16_t dataBits, int16_t parity, int16_t stopBits) {
    if (!portOpen) return;
    ComSetRate(rate);
    ComSetLine(dataBits, parity, stopBits);
}

// The divisor is 115200 over the rate, truncated, its low 16 bits written
// as they are (a rate above 115200 gives 0). A FOSSIL driver gets the rate
// only when it has a code for it.
void ComSetRate(int32_t rate) {
    if (!portOpen || rate == 0) return;
    if (viaFossil) {
        int32_t speed = Fossil::kLowestSpeed;
        for (uint8_t code = Fossil::kLowestSpeedCode; speed <= Fossil::kHighestSpeed; ++code) {
            if (rate == speed) fossilSpeed = (code % Fossil::kSpeedCodes) + 1;
            speed *= 2;
        }
        FossilSetParams();
        return;
    }
    uint16_t divisor = static_cast<uint16_t>(static_cast<int32_t>(Uart::kDivisorClock) / rate);
    DisableInterrupts();
    uint8_t lineControl = UartIn(Uart::kLcr);
    UartOut(Uart::kLcr, lineControl | Uart::Lcr::kDlab);
    UartOut(Uart::kDll, static_cast<uint8_t>(divisor));
    UartOut(Uart::kDlm, static_cast<uint8_t>(divisor >> 8));
    UartOut(Uart::kLcr, lineControl);
    EnableInterrupts();
}

// DLAB, break and stick parity end up clear.
void ComSetLine(int16_t dataBits, int16_t parity, int16_t stopBits) {
    if (!portOpen) return;
    if (parity < kNoParity || parity > kOddParity) return;
    if (dataBits < kFirstDataBits || dataBits > kLastDataBits) return;
    if (stopBits < 1 || stopBits > 2) return;
    uint8_t value = static_cast<uint8_t>(dataBits - kFirstDataBits);
    if (stopBits != 1) value |= Uart::Lcr::kTwoStopBits;
    if (parity == kOddParity) value |= Uart::Lcr::kParityEnable;
    if (parity == kEvenParity) value |= Uart::Lcr::kParityEnable | Uart::Lcr::kEvenParity;
    if (viaFossil) {
        fossilFraming = value;
        FossilSetParams();
        return;
    }
    DisableInterrupts();
    UartOut(Uart::kLcr, value);
    EnableInterrupts();
}

void ComSetFifo(int16_t level) {
    if (portOpen && !viaFossil) SetFifo(level);
}

bool ComCharReady() {
    if (!portOpen) return false;
    if (viaFossil) return FossilShows(Fossil::LineStatus::kDataReady << 8);
    return rxHead != rxTail;
}

int16_t ComReadChar() {
    if (!ComCharReady()) return -1;
    if (viaFossil) return FossilCall(Fossil::kReceiveWait) & 0xFF;
    uint16_t head = rxHead;
    uint8_t byte = rxBuffer[head];
    rxHead = (head + 1) & kRingMask;
    if (rxHeld && Unread() < kRxResumeBelow) ResumeReceiving();
    return byte;
}

bool ComCarrier() {
    return !portOpen || CarrierUp();
}

// Waits while CTS is off, then while the caller holds XOFF, then for the
// holding register; every wait counts against the run's hold budget (see
// above), and once it is spent the byte goes out without waiting for CTS
// or XON. Every wait ends when the carrier drops. A FOSSIL driver keeps the
// flow control itself, so there the only wait is for room in its buffer.
void ComSendChar(uint8_t ch) {
    if (!portOpen) return;
    uint16_t noted = BiosTicks();
    if (!viaFossil) {
        RaiseModemLines();
        while (kCtsFlow && !UartShows(Uart::kMsr, Uart::Msr::kCts) && Holding(noted)) {
        }
        while (kXonXoffFlow && xoffHeld && Holding(noted)) {
        }
    }
    SendWithin(ch, noted);
}

void ComEndHolds() {
    holdTicksLeft = 0;
}

void ComSendString(StrRef text) {
    for (uint8_t i = 0; i < text.len; ++i) ComSendChar(text.Byte(i));
}
