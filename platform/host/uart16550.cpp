// The 16550A model and its poll, which connects the chip to its line.
#include "platform/host/uart16550.h"

#include "platform/host/surroundings.h"

namespace {

// What a BIOS leaves a port at: 9600 bits per second, 8N1.
constexpr uint16_t kPowerOnDivisor = 12;
constexpr uint8_t kPowerOnLineControl = 0x03;
// The receiver's time-out, in character times without a byte in or out.
constexpr uint64_t kTimeoutCharacters = 4;
// A port with no line behind it reads as an empty bus.
constexpr uint8_t kEmptyBus = 0xFF;

uint8_t TriggerBytes(uint8_t fcr) {
    for (const Uart::Fcr::TriggerLevel& trigger : Uart::Fcr::kTriggerLevels) {
        if (trigger.bits == (fcr & Uart::Fcr::kTriggerMask)) return trigger.bytes;
    }
    return 1;  // every pattern of the two bits is in the table
}

}  // namespace

namespace Host {

Uart16550::Uart16550(const Uart::ComPortWiring& port, ChipWiring& wiring)
    : wiring_(wiring),
      base_(port.base),
      irq_(port.irq),
      divisor_(kPowerOnDivisor),
      lcr_(kPowerOnLineControl) {}

uint8_t Uart16550::Capacity() const {
    return fifoOn_ ? Uart::kFifoDepth : 1;
}

// One character on the line: start bit, data bits, parity and stop bits
// (one and a half with five data bits) at 115200 / divisor bits a second; a
// divisor of 0 divides by 65536.
uint64_t Uart16550::CharacterNs() const {
    uint64_t dataBits = 5u + (lcr_ & Uart::Lcr::kWordLengthMask);
    uint64_t halfBits = 2 * (1 + dataBits + ((lcr_ & Uart::Lcr::kParityEnable) ? 1 : 0));
    if (!(lcr_ & Uart::Lcr::kTwoStopBits)) {
        halfBits += 2;
    } else {
        halfBits += dataBits == 5 ? 3 : 4;
    }
    uint64_t divisor = divisor_ != 0 ? divisor_ : 65536u;
    return halfBits * divisor * 1000000000u / (2u * Uart::kDivisorClock);
}

// The source IIR names, in the chip's order of priority.
uint8_t Uart16550::PendingSource() const {
    if ((ier_ & Uart::Ier::kLineStatus) && lsrErrors_) return Uart::Iir::kLineStatus;
    if (ier_ & Uart::Ier::kRxData) {
        if (fifoOn_ ? rx_.count >= trigger_ : rx_.count > 0) return Uart::Iir::kRxData;
        if (fifoOn_ && timeoutPending_ && rx_.count > 0) return Uart::Iir::kRxTimeout;
    }
    if ((ier_ & Uart::Ier::kThrEmpty) && thrEmptyPending_) return Uart::Iir::kThrEmpty;
    if ((ier_ & Uart::Ier::kModemStatus) && (msr_ & Uart::Msr::kDeltas)) {
        return Uart::Iir::kModemStatus;
    }
    return Uart::Iir::kNoInterrupt;
}

// The interrupt output reaches the IRQ line only through OUT2.
void Uart16550::UpdateIrq() {
    bool drive = PendingSource() != Uart::Iir::kNoInterrupt && (mcr_ & Uart::Mcr::kOut2);
    if (drive == irqDriven_) return;
    irqDriven_ = drive;
    if (drive) {
        wiring_.Raise(irq_);
    } else {
        wiring_.Lower(irq_);
    }
}

void Uart16550::SettingsChanged() {
    if (line_) line_->LineSettings(divisor_, lcr_ & static_cast<uint8_t>(~Uart::Lcr::kDlab));
}

// The next poll has work: room in the receiver for what the line holds, or
// a byte in the transmitter.
void Uart16550::LeaveWork() {
    pollDue_ = true;
    wiring_.PollWanted();
}

uint8_t Uart16550::ReadRbr() {
    if (rx_.count > 0) lastRx_ = rx_.Pop();
    LeaveWork();
    rxActive_ = true;
    // Only a paced line times the receiver by the clock.
    if (paced_) rxMovedNs_ = MachineNanoseconds();
    timeoutPending_ = false;
    return lastRx_;
}

// Reading IIR clears a THRE interrupt that it reports.
uint8_t Uart16550::ReadIir() {
    uint8_t source = PendingSource();
    if (source == Uart::Iir::kThrEmpty) thrEmptyPending_ = false;
    return source | (fifoOn_ ? Uart::Iir::kFifoEnabled : 0);
}

uint8_t Uart16550::LineStatus() const {
    uint8_t lsr = rx_.count > 0 ? Uart::Lsr::kDataReady : 0;
    if (tx_.count == 0) lsr |= Uart::Lsr::kThrEmpty | Uart::Lsr::kTxEmpty;
    return lsr | lsrErrors_;
}

// Reading LSR clears the error bits it reports.
uint8_t Uart16550::ReadLsr() {
    uint8_t lsr = LineStatus();
    lsrErrors_ = 0;
    return lsr;
}

// The modem status inputs are sampled at the read, as the chip's pins are.
uint8_t Uart16550::ReadMsr() {
    if (line_) TakeModemLines(line_->ModemLines());
    uint8_t msr = msr_;
    msr_ &= static_cast<uint8_t>(~Uart::Msr::kDeltas);
    return msr;
}

// True while a poll of the UART has something to do whatever its line does:
// work a register access left, a paced line, bytes to transmit, a receiver
// that moved since the last poll or awaits its time-out. Without a line,
// bytes or modem inputs that still settle.
bool Uart16550::UnderWay() const {
    if (!line_) return busy_;
    return pollDue_ || tx_.count > 0 || rxActive_ ||
           (fifoOn_ && rx_.count > 0 && !timeoutPending_) || paced_;
}

uint8_t Uart16550::In(uint16_t port) {
    if (!line_) return kEmptyBus;
    bool dlab = (lcr_ & Uart::Lcr::kDlab) != 0;
    // Only the reads that clear something can move the interrupt output;
    // the others (MCR before every byte the door sends) leave it as it is.
    bool clears = false;
    uint8_t value = 0;
    switch (port - base_) {
        case Uart::kRbr:
            clears = !dlab;
            value = dlab ? static_cast<uint8_t>(divisor_) : ReadRbr();
            break;
        case Uart::kIer:
            value = dlab ? static_cast<uint8_t>(divisor_ >> 8) : ier_;
            break;
        case Uart::kIir:
            clears = true;
            value = ReadIir();
            break;
        case Uart::kLcr:
            value = lcr_;
            break;
        case Uart::kMcr:
            value = mcr_;
            break;
        case Uart::kLsr:
            clears = lsrErrors_ != 0;
            value = ReadLsr();
            break;
        case Uart::kMsr: {
            uint8_t before = msr_;
            value = ReadMsr();
            clears = msr_ != before;  // a delta cleared, or the inputs moved
            break;
        }
        default:
            value = scr_;
            break;
    }
    if (clears) UpdateIrq();
    return value;
}

// A byte written to a full holding register or FIFO is lost, as on the chip.
// On a paced line a byte into an idle transmitter starts its character time
// now. An unpaced line that takes the byte at once leaves the transmitter
// empty again, as the next poll would.
void Uart16550::WriteThr(uint8_t value) {
    if (!paced_ && tx_.count == 0 && line_->Transmit(value)) {
        thrEmptyPending_ = true;
        return;
    }
    if (paced_ && tx_.count == 0) txDueNs_ = MachineNanoseconds() + CharacterNs();
    if (tx_.count < Capacity()) tx_.Push(value);
    LeaveWork();
    busy_ = true;
    thrEmptyPending_ = false;
}

void Uart16550::OutBytes(uint16_t port, const uint8_t* bytes, size_t count) {
    if (!line_ || port - base_ != Uart::kThr || (lcr_ & Uart::Lcr::kDlab)) {
        PortDevice::OutBytes(port, bytes, count);
        return;
    }
    size_t taken = 0;
    if (!paced_ && tx_.count == 0 && count > 0) {
        taken = line_->TransmitBytes(bytes, count);
        if (taken > 0) thrEmptyPending_ = true;
    }
    for (; taken < count; ++taken) WriteThr(bytes[taken]);
    if (ier_ & Uart::Ier::kThrEmpty) UpdateIrq();
}

// Enabling THRE interrupts with the holding register empty raises one.
void Uart16550::WriteIer(uint8_t value) {
    bool thrNewlyOn = !(ier_ & Uart::Ier::kThrEmpty) && (value & Uart::Ier::kThrEmpty);
    ier_ = value & Uart::Ier::kAll;
    if (thrNewlyOn && tx_.count == 0) thrEmptyPending_ = true;
}

// Switching the FIFOs on or off empties them; the clear bits empty one each.
void Uart16550::WriteFcr(uint8_t value) {
    bool enable = (value & Uart::Fcr::kEnable) != 0;
    bool hadTx = tx_.count > 0;
    if (enable != fifoOn_) {
        rx_.Clear();
        tx_.Clear();
        fifoOn_ = enable;
    }
    if (enable) {
        if (value & Uart::Fcr::kClearRx) rx_.Clear();
        if (value & Uart::Fcr::kClearTx) tx_.Clear();
        trigger_ = TriggerBytes(value);
    }
    if (hadTx && tx_.count == 0) thrEmptyPending_ = true;
    timeoutPending_ = false;
    LeaveWork();
    fcr_ = value;
}

void Uart16550::Out(uint16_t port, uint8_t value) {
    if (!line_) return;
    bool dlab = (lcr_ & Uart::Lcr::kDlab) != 0;
    switch (port - base_) {
        case Uart::kThr:
            if (dlab) {
                divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
                SettingsChanged();
            } else {
                WriteThr(value);
                // Only the THRE interrupt looks at the holding register.
                if (!(ier_ & Uart::Ier::kThrEmpty)) return;
            }
            break;
        case Uart::kIer:
            if (dlab) {
                divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | value << 8);
                SettingsChanged();
            } else {
                WriteIer(value);
            }
            break;
        case Uart::kFcr:
            if (fifoPresent_) WriteFcr(value);
            break;
        case Uart::kLcr:
            lcr_ = value;
            SettingsChanged();
            break;
        case Uart::kMcr:
            mcr_ = value & Uart::Mcr::kAll;
            line_->ModemControl(mcr_);
            LeaveWork();  // the line may answer: RTS on again lets its bytes come
            break;
        case Uart::kScr:
            scr_ = value;
            break;
        default:
            break;  // LSR and MSR are read-only
    }
    UpdateIrq();
}

// New modem status inputs: a change of CTS, DSR or DCD and RI going off set
// their delta bits, which stay until MSR is read.
void Uart16550::TakeModemLines(uint8_t inputs) {
    inputs &= Uart::Msr::kLines;
    uint8_t old = msr_ & Uart::Msr::kLines;
    uint8_t changed = old ^ inputs;
    uint8_t deltas = msr_ & Uart::Msr::kDeltas;
    if (changed & Uart::Msr::kCts) deltas |= Uart::Msr::kDeltaCts;
    if (changed & Uart::Msr::kDsr) deltas |= Uart::Msr::kDeltaDsr;
    if (changed & Uart::Msr::kDcd) deltas |= Uart::Msr::kDeltaDcd;
    if ((old & Uart::Msr::kRi) && !(inputs & Uart::Msr::kRi)) deltas |= Uart::Msr::kTrailingRi;
    msr_ = inputs | deltas;
}

// A byte reaches the receiver: into the FIFO, or with it full into
// nothing, with the overrun bit (without the FIFO it replaces the unread one).
void Uart16550::Receive(uint8_t byte, uint64_t now) {
    if (rx_.count < Capacity()) {
        rx_.Push(byte);
    } else {
        lsrErrors_ |= Uart::Lsr::kOverrun;
        if (!fifoOn_) rx_.bytes[rx_.head] = byte;
    }
    rxActive_ = true;
    rxMovedNs_ = now;
    timeoutPending_ = false;
}

// An unpaced line gives what the receiver has room for. On a paced one a
// byte takes a character time to come in: from the end of the byte before
// while bytes keep coming, from the poll that first sees it on a line that
// was idle. A full receiver overruns only while interrupts are off: with
// them on, a gap between polls is time the host did not run the program,
// in which the PC's interrupt would have come, so the bytes come later.
void Uart16550::TakeReceived(uint64_t now) {
    if (!paced_) {
        while (rx_.count < Capacity()) {
            int byte = line_->Receive();
            if (byte < 0) break;
            Receive(static_cast<uint8_t>(byte), now);
        }
        return;
    }
    uint64_t character = CharacterNs();
    for (;;) {
        if (incoming_ < 0) {
            incoming_ = line_->Receive();
            if (incoming_ < 0) {
                rxBacklog_ = false;
                return;
            }
            if (!rxBacklog_) rxDueNs_ = now;
            rxBacklog_ = true;
        }
        if (rxDueNs_ + character > now) return;
        if (rx_.count >= Capacity() && wiring_.InterruptsOn()) {
            rxDueNs_ = now;  // the bytes slip: the interrupt would have come in time
            return;
        }
        rxDueNs_ += character;
        Receive(static_cast<uint8_t>(incoming_), rxDueNs_);
        incoming_ = -1;
    }
}

// An unpaced line takes every byte it can now, a paced one a byte each
// character time; without a line the bytes go into nothing.
void Uart16550::GiveTransmitted(uint64_t now) {
    bool hadTx = tx_.count > 0;
    while (tx_.count > 0 && (!paced_ || txDueNs_ <= now)) {
        if (line_ && !line_->Transmit(tx_.Front())) break;
        tx_.Pop();
        if (paced_) txDueNs_ += CharacterNs();
    }
    if (hadTx && tx_.count == 0) thrEmptyPending_ = true;
}

// The time-out: four character times without a byte in or out on a paced
// line, a poll without one on an unpaced line.
void Uart16550::CheckTimeout(uint64_t now) {
    bool quiet = paced_ ? now - rxMovedNs_ >= kTimeoutCharacters * CharacterNs() : !rxActive_;
    rxActive_ = false;
    if (quiet && fifoOn_ && rx_.count > 0) timeoutPending_ = true;
}

// Transmitted bytes to the line, received bytes from it, the character
// time-out, the modem status inputs and the interrupt output.
void Uart16550::PollChip(bool serveLine) {
    pollDue_ = false;
    if (!line_ && tx_.count == 0 && rx_.count == 0 && (msr_ & Uart::Msr::kLines) == 0) {
        busy_ = false;
        return;  // nothing attached and nothing under way
    }
    // Only a paced line needs the time, and reading it is the dearest part
    // of a poll.
    uint64_t now = paced_ ? MachineNanoseconds() : 0;
    if (line_) line_->Poll(serveLine);
    GiveTransmitted(now);
    if (line_) TakeReceived(now);
    CheckTimeout(now);
    TakeModemLines(line_ ? line_->ModemLines() : 0);
    UpdateIrq();
}

// A chip is polled when its line serves its descriptor (after an iteration
// of the main loop) and while it has something under way; one with nothing
// attached only while bytes or modem inputs settle. So the port accesses of
// a door that sends cost no poll between two iterations.
bool Uart16550::Poll(bool serveLine) {
    if ((line_ && serveLine) || UnderWay()) PollChip(serveLine);
    return UnderWay();
}

void Uart16550::SetLine(std::unique_ptr<SerialLine> line) {
    line_ = std::move(line);
    busy_ = true;
    LineChanged();
    SettingsChanged();
    if (line_) line_->ModemControl(mcr_);
    TakeModemLines(line_ ? line_->ModemLines() : 0);
}

void Uart16550::LineChanged() {
    paced_ = line_ && line_->Paced();
    LeaveWork();
}

void Uart16550::SetIrq(uint8_t irq) {
    if (irqDriven_) wiring_.Lower(irq_);
    irqDriven_ = false;
    irq_ = irq;
    UpdateIrq();
}

void Uart16550::Drain() {
    PollChip(false);
    if (line_) line_->Drain();
}

// Before a paced receiver, with bytes still coming, would overrun, or when
// its bytes below the FIFO's trigger level are due for the character
// time-out (at the next poll on an unpaced line). 0 when it must be served
// now. Without this deadline a door that halts while a key or two wait
// below the trigger level would get them only at its next clock change.
int64_t Uart16550::TransmitterDeadlineNs(uint64_t now) const {
    if (!line_ || !paced_ || tx_.count == 0) return -1;
    return txDueNs_ > now ? static_cast<int64_t>(txDueNs_ - now) : 0;
}

int64_t Uart16550::ReceiverDeadlineNs(uint64_t now) const {
    uint64_t due;
    if (paced_ && rxBacklog_) {
        uint64_t room = Capacity() > rx_.count ? Capacity() - rx_.count : 0u;
        due = rxDueNs_ + room * CharacterNs();
    } else if (line_ && fifoOn_ && rx_.count > 0 && !timeoutPending_) {
        due = paced_ ? rxMovedNs_ + kTimeoutCharacters * CharacterNs() : now;
    } else {
        return -1;
    }
    return due > now ? static_cast<int64_t>(due - now) : 0;
}

}  // namespace Host
