// The 16550A model and the machine poll that connects each UART to its line.
#include "platform/host/uart16550.h"

#include "platform/host/clock.h"
#include "platform/host/fossil.h"
#include "platform/host/machine.h"
#include "platform/host/surroundings.h"
#include "serial/uart_regs.h"

namespace {

// What a BIOS leaves a port at: 9600 bits per second, 8N1.
constexpr uint16_t kPowerOnDivisor = 12;
constexpr uint8_t kPowerOnLineControl = 0x03;
// The receiver's time-out, in character times without a byte in or out.
constexpr uint64_t kTimeoutCharacters = 4;

struct Fifo {
    uint8_t bytes[Uart::kFifoDepth] = {};
    uint8_t head = 0;
    uint8_t count = 0;

    void Clear() { head = count = 0; }
    void Push(uint8_t byte) {
        bytes[(head + count) % Uart::kFifoDepth] = byte;
        ++count;
    }
    uint8_t Front() const { return bytes[head]; }
    uint8_t Pop() {
        uint8_t byte = bytes[head];
        head = (head + 1) % Uart::kFifoDepth;
        --count;
        return byte;
    }
};

struct Chip {
    uint16_t base = 0;
    uint8_t irq = 0;
    uint16_t divisor = kPowerOnDivisor;
    uint8_t ier = 0;
    uint8_t lcr = kPowerOnLineControl;
    uint8_t mcr = 0;
    uint8_t scr = 0;
    uint8_t fcr = 0;
    bool fifoOn = false;
    uint8_t trigger = 1;
    Fifo rx;
    Fifo tx;
    uint8_t lastRx = 0;
    uint8_t msr = 0;
    bool thrEmptyPending = false;
    bool timeoutPending = false;
    bool rxActive = false;  // a byte went into or out of the receiver since the last poll
    bool irqDriven = false;
    uint8_t lsrErrors = 0;  // overrun, until LSR is read
    // Paced lines: the byte on its way into the receiver (-1 none), when
    // the byte before it was in, when the transmitter has sent its oldest
    // byte, when the receiver last moved, and whether bytes keep coming.
    int incoming = -1;
    uint64_t rxDueNs = 0;
    uint64_t txDueNs = 0;
    uint64_t rxMovedNs = 0;
    bool rxBacklog = false;
    uint64_t polledNs = 0;  // the last poll
    bool busy = false;      // without a line: bytes or modem inputs still to settle at a poll
    bool pollDue = false;   // a register access or the line left work for the next poll
    bool paced = false;
};

Chip chips[Uart::kComPortCount];
std::unique_ptr<Host::SerialLine> lines[Uart::kComPortCount];
// The board's looks outside at the last poll: when they moved on, every
// line may have news.
int lastLooks = -1;
// Some UART may have something under way (see UnderWay): set by the
// register accesses and line changes that leave work, recomputed at each
// poll.
bool anyUnderWay = true;

int IndexAt(uint16_t port) {
    for (int i = 0; i < Uart::kComPortCount; ++i) {
        if (static_cast<uint16_t>(port - chips[i].base) < Uart::kRegisterCount) return i;
    }
    return 0;
}

uint8_t Capacity(const Chip& c) {
    return c.fifoOn ? Uart::kFifoDepth : 1;
}

// One character on the line: start bit, data bits, parity and stop bits
// (one and a half with five data bits) at 115200 / divisor bits a second; a
// divisor of 0 divides by 65536.
uint64_t CharacterNs(const Chip& c) {
    uint64_t dataBits = 5u + (c.lcr & Uart::Lcr::kWordLengthMask);
    uint64_t halfBits = 2 * (1 + dataBits + ((c.lcr & Uart::Lcr::kParityEnable) ? 1 : 0));
    if (!(c.lcr & Uart::Lcr::kTwoStopBits)) {
        halfBits += 2;
    } else {
        halfBits += dataBits == 5 ? 3 : 4;
    }
    uint64_t divisor = c.divisor != 0 ? c.divisor : 65536u;
    return halfBits * divisor * 1000000000u / (2u * Uart::kDivisorClock);
}

// Whether the line is paced, as it said when it attached or last changed.
bool IsPaced(int index) {
    return chips[index].paced;
}

void NoteLine(int index) {
    chips[index].paced = lines[index] && lines[index]->Paced();
    chips[index].pollDue = true;
    anyUnderWay = true;
}

uint8_t TriggerLevel(uint8_t fcr) {
    for (const Uart::Fcr::TriggerLevel& trigger : Uart::Fcr::kTriggerLevels) {
        if (trigger.bits == (fcr & Uart::Fcr::kTriggerMask)) return trigger.bytes;
    }
    return 1;  // every pattern of the two bits is in the table
}

// The source IIR names, in the chip's order of priority.
uint8_t PendingSource(const Chip& c) {
    if ((c.ier & Uart::Ier::kLineStatus) && c.lsrErrors) return Uart::Iir::kLineStatus;
    if (c.ier & Uart::Ier::kRxData) {
        if (c.fifoOn ? c.rx.count >= c.trigger : c.rx.count > 0) return Uart::Iir::kRxData;
        if (c.fifoOn && c.timeoutPending && c.rx.count > 0) return Uart::Iir::kRxTimeout;
    }
    if ((c.ier & Uart::Ier::kThrEmpty) && c.thrEmptyPending) return Uart::Iir::kThrEmpty;
    if ((c.ier & Uart::Ier::kModemStatus) && (c.msr & Uart::Msr::kDeltas)) {
        return Uart::Iir::kModemStatus;
    }
    return Uart::Iir::kNoInterrupt;
}

// The interrupt output reaches the IRQ line only through OUT2.
void UpdateIrq(Chip& c) {
    bool drive = PendingSource(c) != Uart::Iir::kNoInterrupt && (c.mcr & Uart::Mcr::kOut2);
    if (drive == c.irqDriven) return;
    c.irqDriven = drive;
    if (drive) {
        Host::RaiseIrq(c.irq);
    } else {
        Host::LowerIrq(c.irq);
    }
}

void SettingsChanged(int index) {
    const Chip& c = chips[index];
    if (lines[index]) {
        lines[index]->LineSettings(c.divisor, c.lcr & static_cast<uint8_t>(~Uart::Lcr::kDlab));
    }
}

// The next poll has work: room in the receiver for what the line holds, or
// a byte in the transmitter.
void LeaveWork(Chip& c) {
    c.pollDue = true;
    anyUnderWay = true;
}

uint8_t ReadRbr(Chip& c) {
    if (c.rx.count > 0) c.lastRx = c.rx.Pop();
    LeaveWork(c);
    c.rxActive = true;
    c.rxMovedNs = Host::MachineNanoseconds();
    c.timeoutPending = false;
    return c.lastRx;
}

// Reading IIR clears a THRE interrupt that it reports.
uint8_t ReadIir(Chip& c) {
    uint8_t source = PendingSource(c);
    if (source == Uart::Iir::kThrEmpty) c.thrEmptyPending = false;
    return source | (c.fifoOn ? Uart::Iir::kFifoEnabled : 0);
}

uint8_t LineStatus(const Chip& c) {
    uint8_t lsr = c.rx.count > 0 ? Uart::Lsr::kDataReady : 0;
    if (c.tx.count == 0) lsr |= Uart::Lsr::kThrEmpty | Uart::Lsr::kTxEmpty;
    return lsr | c.lsrErrors;
}

// Reading LSR clears the error bits it reports.
uint8_t ReadLsr(Chip& c) {
    uint8_t lsr = LineStatus(c);
    c.lsrErrors = 0;
    return lsr;
}

void TakeModemLines(Chip& c, uint8_t inputs);

// The modem status inputs are sampled at the read, as the chip's pins are.
uint8_t ReadMsr(int index) {
    Chip& c = chips[index];
    if (lines[index]) TakeModemLines(c, lines[index]->ModemLines());
    uint8_t msr = c.msr;
    c.msr &= static_cast<uint8_t>(~Uart::Msr::kDeltas);
    return msr;
}

// True while a poll of the UART has something to do whatever its line does:
// work a register access left, a paced line, bytes to transmit, a receiver
// that moved since the last poll or awaits its time-out.
bool UnderWay(int index) {
    const Chip& c = chips[index];
    return c.pollDue || c.tx.count > 0 || c.rxActive ||
           (c.fifoOn && c.rx.count > 0 && !c.timeoutPending) || IsPaced(index);
}

// A port with no line behind it has no chip on the bus: it reads 0xFF and
// takes no writes, as an empty slot on a real PC does.
constexpr uint8_t kEmptyBus = 0xFF;

uint8_t ReadRegister(uint16_t port) {
    int index = IndexAt(port);
    if (!lines[index]) return kEmptyBus;
    Chip& c = chips[index];
    bool dlab = (c.lcr & Uart::Lcr::kDlab) != 0;
    // Only the reads that clear something can move the interrupt output;
    // the others (MCR before every byte the door sends) leave it as it is.
    bool clears = false;
    uint8_t value = 0;
    switch (port - c.base) {
        case Uart::kRbr:
            clears = !dlab;
            value = dlab ? static_cast<uint8_t>(c.divisor) : ReadRbr(c);
            break;
        case Uart::kIer:
            value = dlab ? static_cast<uint8_t>(c.divisor >> 8) : c.ier;
            break;
        case Uart::kIir:
            clears = true;
            value = ReadIir(c);
            break;
        case Uart::kLcr:
            value = c.lcr;
            break;
        case Uart::kMcr:
            value = c.mcr;
            break;
        case Uart::kLsr:
            clears = c.lsrErrors != 0;
            value = ReadLsr(c);
            break;
        case Uart::kMsr: {
            uint8_t before = c.msr;
            value = ReadMsr(index);
            clears = c.msr != before;  // a delta cleared, or the inputs moved
            break;
        }
        default:
            value = c.scr;
            break;
    }
    if (clears) UpdateIrq(c);
    return value;
}

// A byte written to a full holding register or FIFO is lost, as on the chip.
// On a paced line a byte into an idle transmitter starts its character time
// now. An unpaced line that takes the byte at once leaves the transmitter
// empty again, as the next poll would.
void WriteThr(int index, uint8_t value) {
    Chip& c = chips[index];
    bool paced = IsPaced(index);
    if (!paced && c.tx.count == 0 && lines[index]->Transmit(value)) {
        c.thrEmptyPending = true;
        return;
    }
    if (paced && c.tx.count == 0) c.txDueNs = Host::MachineNanoseconds() + CharacterNs(c);
    if (c.tx.count < Capacity(c)) c.tx.Push(value);
    LeaveWork(c);
    c.busy = true;
    c.thrEmptyPending = false;
}

// Enabling THRE interrupts with the holding register empty raises one.
void WriteIer(Chip& c, uint8_t value) {
    bool thrNewlyOn = !(c.ier & Uart::Ier::kThrEmpty) && (value & Uart::Ier::kThrEmpty);
    c.ier = value & Uart::Ier::kAll;
    if (thrNewlyOn && c.tx.count == 0) c.thrEmptyPending = true;
}

// Switching the FIFOs on or off empties them; the clear bits empty one each.
void WriteFcr(Chip& c, uint8_t value) {
    bool enable = (value & Uart::Fcr::kEnable) != 0;
    bool hadTx = c.tx.count > 0;
    if (enable != c.fifoOn) {
        c.rx.Clear();
        c.tx.Clear();
        c.fifoOn = enable;
    }
    if (enable) {
        if (value & Uart::Fcr::kClearRx) c.rx.Clear();
        if (value & Uart::Fcr::kClearTx) c.tx.Clear();
        c.trigger = TriggerLevel(value);
    }
    if (hadTx && c.tx.count == 0) c.thrEmptyPending = true;
    c.timeoutPending = false;
    LeaveWork(c);
    c.fcr = value;
}

void WriteRegister(uint16_t port, uint8_t value) {
    int index = IndexAt(port);
    if (!lines[index]) return;
    Chip& c = chips[index];
    bool dlab = (c.lcr & Uart::Lcr::kDlab) != 0;
    switch (port - c.base) {
        case Uart::kThr:
            if (dlab) {
                c.divisor = static_cast<uint16_t>((c.divisor & 0xFF00) | value);
                SettingsChanged(index);
            } else {
                WriteThr(index, value);
                // Only the THRE interrupt looks at the holding register.
                if (!(c.ier & Uart::Ier::kThrEmpty)) return;
            }
            break;
        case Uart::kIer:
            if (dlab) {
                c.divisor = static_cast<uint16_t>((c.divisor & 0x00FF) | value << 8);
                SettingsChanged(index);
            } else {
                WriteIer(c, value);
            }
            break;
        case Uart::kFcr:
            WriteFcr(c, value);
            break;
        case Uart::kLcr:
            c.lcr = value;
            SettingsChanged(index);
            break;
        case Uart::kMcr:
            c.mcr = value & Uart::Mcr::kAll;
            if (lines[index]) lines[index]->ModemControl(c.mcr);
            break;
        case Uart::kScr:
            c.scr = value;
            break;
        default:
            break;  // LSR and MSR are read-only
    }
    UpdateIrq(c);
}

// New modem status inputs: a change of CTS, DSR or DCD and RI going off set
// their delta bits, which stay until MSR is read.
void TakeModemLines(Chip& c, uint8_t inputs) {
    inputs &= Uart::Msr::kLines;
    uint8_t old = c.msr & Uart::Msr::kLines;
    uint8_t changed = old ^ inputs;
    uint8_t deltas = c.msr & Uart::Msr::kDeltas;
    if (changed & Uart::Msr::kCts) deltas |= Uart::Msr::kDeltaCts;
    if (changed & Uart::Msr::kDsr) deltas |= Uart::Msr::kDeltaDsr;
    if (changed & Uart::Msr::kDcd) deltas |= Uart::Msr::kDeltaDcd;
    if ((old & Uart::Msr::kRi) && !(inputs & Uart::Msr::kRi)) deltas |= Uart::Msr::kTrailingRi;
    c.msr = inputs | deltas;
}

// A byte reaches the receiver: into the FIFO, or with it full into
// nothing, with the overrun bit (without the FIFO it replaces the unread one).
void Receive(Chip& c, uint8_t byte, uint64_t now) {
    if (c.rx.count < Capacity(c)) {
        c.rx.Push(byte);
    } else {
        c.lsrErrors |= Uart::Lsr::kOverrun;
        if (!c.fifoOn) c.rx.bytes[c.rx.head] = byte;
    }
    c.rxActive = true;
    c.rxMovedNs = now;
    c.timeoutPending = false;
}

// An unpaced line gives what the receiver has room for. On a paced one a
// byte takes a character time to come in: from the end of the byte before
// while bytes keep coming, from the poll that first sees it on a line that
// was idle. A full receiver overruns only while interrupts are off: with
// them on, a gap between polls is time the host did not run the program,
// in which the PC's interrupt would have come, so the bytes come later.
void TakeReceived(Chip& c, Host::SerialLine& line, bool paced, uint64_t now) {
    if (!paced) {
        while (c.rx.count < Capacity(c)) {
            int byte = line.Receive();
            if (byte < 0) break;
            Receive(c, static_cast<uint8_t>(byte), now);
        }
        return;
    }
    uint64_t character = CharacterNs(c);
    for (;;) {
        if (c.incoming < 0) {
            c.incoming = line.Receive();
            if (c.incoming < 0) {
                c.rxBacklog = false;
                return;
            }
            if (!c.rxBacklog) c.rxDueNs = now;
            c.rxBacklog = true;
        }
        if (c.rxDueNs + character > now) return;
        if (c.rx.count >= Capacity(c) && Host::InterruptsEnabled()) {
            c.rxDueNs = now;  // the bytes slip: the interrupt would have come in time
            return;
        }
        c.rxDueNs += character;
        Receive(c, static_cast<uint8_t>(c.incoming), c.rxDueNs);
        c.incoming = -1;
    }
}

// An unpaced line takes every byte it can now, a paced one a byte each
// character time.
void GiveTransmitted(Chip& c, Host::SerialLine* line, bool paced, uint64_t now) {
    bool hadTx = c.tx.count > 0;
    while (c.tx.count > 0 && (!paced || c.txDueNs <= now)) {
        if (line != nullptr && !line->Transmit(c.tx.Front())) break;
        c.tx.Pop();
        if (paced) c.txDueNs += CharacterNs(c);
    }
    if (hadTx && c.tx.count == 0) c.thrEmptyPending = true;
}

// The time-out: four character times without a byte in or out on a paced
// line, a poll without one on an unpaced line.
void CheckTimeout(Chip& c, bool paced, uint64_t now) {
    bool quiet = paced ? now - c.rxMovedNs >= kTimeoutCharacters * CharacterNs(c) : !c.rxActive;
    c.rxActive = false;
    if (quiet && c.fifoOn && c.rx.count > 0) c.timeoutPending = true;
}

// One UART at a machine poll: transmitted bytes to the line (into nothing
// when none is attached), received bytes from it, the character time-out,
// the modem status inputs and the interrupt output. A clock that went back
// (a test set it) starts the paced times again from now.
void PollChip(int index) {
    Chip& c = chips[index];
    Host::SerialLine* line = lines[index].get();
    c.pollDue = false;
    if (line == nullptr && c.tx.count == 0 && c.rx.count == 0 && (c.msr & Uart::Msr::kLines) == 0) {
        c.busy = false;
        return;  // nothing attached and nothing under way
    }
    // Only a paced line needs the time, and reading it is the dearest part
    // of a poll.
    bool paced = IsPaced(index);
    uint64_t now = paced ? Host::MachineNanoseconds() : 0;
    if (now < c.polledNs || now < c.rxMovedNs) c.rxDueNs = c.txDueNs = c.rxMovedNs = now;
    c.polledNs = now;
    if (line != nullptr) line->Poll();
    GiveTransmitted(c, line, paced, now);
    if (line != nullptr) TakeReceived(c, *line, paced, now);
    CheckTimeout(c, paced, now);
    TakeModemLines(c, line != nullptr ? line->ModemLines() : 0);
    UpdateIrq(c);
}

// Polls each UART that has something to do now, and notes whether any
// still has. Kept out of line: the check in PollUarts is what nearly every
// port access runs.
[[gnu::noinline]] void PollUartsNow(bool news) {
    anyUnderWay = false;
    for (int i = 0; i < Uart::kComPortCount; ++i) {
        if (lines[i] ? news || UnderWay(i) : chips[i].busy) PollChip(i);
        anyUnderWay |= lines[i] ? UnderWay(i) : chips[i].busy;
    }
}

}  // namespace

namespace Host {

// A UART is polled when its line may have news (the board looked outside
// since the last poll) and while it has something under way; one with
// nothing attached only while bytes or modem inputs settle. So the port
// accesses of a door that sends cost no poll between two looks.
void PollUarts() {
    int looks = Host::Looks();
    bool news = looks != lastLooks;
    if (!news && !anyUnderWay) return;
    lastLooks = looks;
    PollUartsNow(news);
}

}  // namespace Host

namespace {

void PowerOn(int index) {
    if (chips[index].irqDriven) Host::LowerIrq(chips[index].irq);
    chips[index] = Chip{};
    chips[index].base = Uart::kComPorts[index].base;
    chips[index].irq = Uart::kComPorts[index].irq;
}

bool ValidPort(int port) {
    return port >= 1 && port <= Uart::kComPortCount;
}

}  // namespace

namespace Host {

void AttachUarts() {
    for (const Uart::ComPortWiring& wiring : Uart::kComPorts) {
        AttachPortDevice(wiring.base, Uart::kRegisterCount, ReadRegister, WriteRegister);
    }
}

void ResetUarts() {
    for (int i = 0; i < Uart::kComPortCount; ++i) {
        lines[i].reset();
        PowerOn(i);
    }
    anyUnderWay = true;
}

void SetSerialLine(int port, std::unique_ptr<SerialLine> line) {
    if (!ValidPort(port)) return;
    lines[port - 1] = std::move(line);
    chips[port - 1].busy = true;
    NoteLine(port - 1);
    SettingsChanged(port - 1);
    if (lines[port - 1]) lines[port - 1]->ModemControl(chips[port - 1].mcr);
    TakeModemLines(chips[port - 1], lines[port - 1] ? lines[port - 1]->ModemLines() : 0);
}

// A port's line for the FOSSIL driver stands behind no UART.
SerialLine* GetSerialLine(int port) {
    if (!ValidPort(port)) return nullptr;
    return lines[port - 1] ? lines[port - 1].get() : GetFossilLine(port);
}

void LineChanged(int port) {
    if (ValidPort(port)) NoteLine(port - 1);
}

void SetUartIrq(int port, uint8_t irq) {
    if (!ValidPort(port)) return;
    Chip& c = chips[port - 1];
    if (c.irqDriven) LowerIrq(c.irq);
    c.irqDriven = false;
    c.irq = irq;
    UpdateIrq(c);
}

// A byte still in the receiver, or on its way into it, is one the door has
// not read yet.
void DoorWaitsForInput() {
    for (int i = 0; i < Uart::kComPortCount; ++i) {
        Chip& c = chips[i];
        if (!lines[i] || c.rx.count > 0 || c.incoming >= 0) continue;
        lines[i]->InputWanted();
        LeaveWork(c);
    }
    FossilWaitsForInput();
}

void DrainSerialLines() {
    for (int i = 0; i < Uart::kComPortCount; ++i) {
        PollChip(i);
        if (lines[i]) lines[i]->Drain();
    }
    DrainFossilLines();
}

// Without the time-out's deadline a door that halts while a key or two
// wait below the trigger level would get them only at its next clock change.
int64_t ReceiverDeadlineNs() {
    int64_t deadline = -1;
    uint64_t now = MachineNanoseconds();
    for (int i = 0; i < Uart::kComPortCount; ++i) {
        const Chip& c = chips[i];
        const bool paced = IsPaced(i);
        uint64_t due;
        if (paced && c.rxBacklog) {
            uint64_t room = Capacity(c) > c.rx.count ? Capacity(c) - c.rx.count : 0u;
            due = c.rxDueNs + room * CharacterNs(c);
        } else if (lines[i] && c.fifoOn && c.rx.count > 0 && !c.timeoutPending) {
            due = paced ? c.rxMovedNs + kTimeoutCharacters * CharacterNs(c) : now;
        } else {
            continue;
        }
        int64_t left = due > now ? static_cast<int64_t>(due - now) : 0;
        if (deadline < 0 || left < deadline) deadline = left;
    }
    return deadline;
}

UartRegisters UartState(int port) {
    const Chip& c = chips[ValidPort(port) ? port - 1 : 0];
    return {c.divisor, c.ier,      c.lcr,      c.mcr,         c.fcr, c.fifoOn,
            c.trigger, c.rx.count, c.tx.count, LineStatus(c), c.irq, c.irqDriven};
}

}  // namespace Host
