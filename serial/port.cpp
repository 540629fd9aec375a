// The serial port above its drivers: the choice of driver at the opening,
// the checks every operation makes, and the waits of a send, with the run's
// hold budget, the idle pass and the sysop's F9, and the drain before the
// close.
#include "serial/port.h"

#include "multitask/multitask.h"
#include "platform/program.h"
#include "platform/services.h"
#include "platform/uart_regs.h"
#include "serial/driver.h"

namespace {

// About two minutes of BIOS ticks: how long a caller may hold the door's
// output in a whole run.
constexpr uint16_t kHoldBudgetTicks = 2160;
// Not yet asked of the driver: how many tick changes the transmitter may
// take for what it holds before the wait counts as a hold.
constexpr uint8_t kLineSpeedUnknown = 0xFF;
// About two seconds for the transmitter to empty before the port closes:
// 16 bytes at 300 bits per second take half a second.
constexpr uint16_t kCloseBudgetTicks = 36;
constexpr int16_t kFirstDataBits = 5;
constexpr int16_t kLastDataBits = 8;

enum Parity : int16_t { kNoParity = 0, kEvenParity = 1, kOddParity = 2 };

// The open port's driver, null while none is open.
const PortDriver* driver = nullptr;

// What is left of the run's hold budget: the tick changes a caller may
// still hold the output for, with CTS off, with XOFF or with a line that
// takes nothing, counted across all bytes. Once it is spent no send waits
// for a hold again, so no caller can keep the node by holding its output.
uint16_t holdTicksLeft = kHoldBudgetTicks;
// The last byte found the holding register full once the holds were spent
// or the carrier was gone.
bool lastByteDropped = false;

// One tick of the close's budget: false when it is used up. Only a change
// of the tick word counts, so the midnight reset costs one tick like any
// other.
bool BudgetLeft(uint16_t& noted, uint16_t& budget) {
    uint16_t now = BiosTicks();
    if (now == noted) return true;
    noted = now;
    return --budget != 0;
}

// One pass of a wait on a caller's hold: false once the holds are spent,
// and while the carrier is gone, as a line without a caller holds nothing
// (a port with nothing attached shows CTS off too). The pass gives its
// time away as the key wait does, and the sysop's quit key ends the door
// from here as from the key wait (other local keys stay for later).
bool Holding(uint16_t& noted) {
    if (holdTicksLeft == 0 || !driver->carrier()) return false;
    if (TakeWaitingKey(ScanCode::kF9)) ProgramEnd(0);
    GiveUpIdleTime();
    uint16_t now = BiosTicks();
    if (now != noted) {
        noted = now;
        --holdTicksLeft;
    }
    return holdTicksLeft != 0;
}

// How the next try of some bytes treats the holds: heeded until they are
// spent.
SendMode FreshMode() {
    return holdTicksLeft != 0 ? SendMode::kCheckLines : SendMode::kIgnoreHolds;
}

// Sends the bytes in order, waiting while CTS is off, while the caller
// holds XOFF and for the transmitter; every wait counts against the run's
// hold budget, and once it is spent the bytes go out without waiting for
// CTS or XON. The modem lines and the tick are read once for the bytes
// unless they wait. A working line takes what the transmitter holds within
// the tick changes the driver names for it (transmitTicks); a longer wait
// is a hold (on Linux a connection the caller does not read). Once the
// holds are spent a byte that is not taken by then is dropped, and while
// the transmitter stays full the bytes after it are dropped at once.
// Without carrier nobody waits for a byte: one that is not taken at once
// is dropped. Each byte the transmitter takes, or that is dropped, gives
// the next ones the wait afresh.
void SendBytes(const uint8_t* bytes, uint8_t count) {
    uint16_t noted = BiosTicks();
    uint8_t lineSpeedTicks = kLineSpeedUnknown;
    SendMode mode = FreshMode();
    while (count != 0) {
        SendState state;
        uint8_t taken = driver->send(bytes, count, mode, state);
        if (taken == 0) {
            if (state != SendState::kFull) {
                mode = Holding(noted) ? SendMode::kCheckLines : SendMode::kIgnoreHolds;
                continue;
            }
            bool dropped = !driver->carrier();
            if (!dropped && lastByteDropped && holdTicksLeft == 0) {
                taken = 1;
            } else if (!dropped && lineSpeedTicks != 0) {
                if (lineSpeedTicks == kLineSpeedUnknown) lineSpeedTicks = driver->transmitTicks();
                uint16_t now = BiosTicks();
                if (now != noted) --lineSpeedTicks;
                noted = now;
                if (mode == SendMode::kCheckLines) mode = SendMode::kLinesChecked;
                continue;
            } else if (!dropped && Holding(noted)) {
                if (mode == SendMode::kCheckLines) mode = SendMode::kLinesChecked;
                continue;
            } else {
                lastByteDropped = true;
                taken = 1;
            }
            mode = FreshMode();
        } else {
            lastByteDropped = false;
            if (mode == SendMode::kCheckLines) mode = SendMode::kLinesChecked;
        }
        bytes += taken;
        count -= taken;
        if (count == 0) return;
        noted = BiosTicks();
        lineSpeedTicks = kLineSpeedUnknown;
    }
}

}  // namespace

void ComReset() {
    driver = nullptr;
    holdTicksLeft = kHoldBudgetTicks;
    lastByteDropped = false;
}

// A FOSSIL driver that takes the port serves it for the whole run, else
// its UART does.
void ComOpen(int16_t port, int16_t irq) {
    if (driver != nullptr || port < 1 || port > Uart::kComPortCount) return;
    ComReset();
    driver = FossilOpen(port);
    if (driver == nullptr) driver = &UartOpen(port, static_cast<uint8_t>(irq));
}

// Lets the transmitter empty first, for a bounded time, as closing discards
// what it still holds; not at all when the last byte found it full after
// the holds were spent, the line taking nothing, or when the carrier is
// gone, as nobody waits for the bytes.
void ComClose() {
    if (driver == nullptr) return;
    uint16_t noted = BiosTicks();
    uint16_t budget = kCloseBudgetTicks;
    while (!lastByteDropped && !driver->outputEmpty() && driver->carrier() &&
           BudgetLeft(noted, budget)) {
    }
    driver->close();
    driver = nullptr;
}

void ComSetParams(int32_t rate, int16_t dataBits, int16_t parity, int16_t stopBits) {
    if (driver == nullptr) return;
    ComSetRate(rate);
    ComSetLine(dataBits, parity, stopBits);
}

void ComSetRate(int32_t rate) {
    if (driver != nullptr && rate != 0) driver->setRate(rate);
}

// DLAB, break and stick parity end up clear.
void ComSetLine(int16_t dataBits, int16_t parity, int16_t stopBits) {
    if (driver == nullptr) return;
    if (parity < kNoParity || parity > kOddParity) return;
    if (dataBits < kFirstDataBits || dataBits > kLastDataBits) return;
    if (stopBits < 1 || stopBits > 2) return;
    uint8_t value = static_cast<uint8_t>(dataBits - kFirstDataBits);
    if (stopBits != 1) value |= Uart::Lcr::kTwoStopBits;
    if (parity == kOddParity) value |= Uart::Lcr::kParityEnable;
    if (parity == kEvenParity) value |= Uart::Lcr::kParityEnable | Uart::Lcr::kEvenParity;
    driver->setFraming(value);
}

void ComSetFifo(int16_t level) {
    if (driver != nullptr) driver->setFifo(level);
}

bool ComCharReady() {
    return driver != nullptr && driver->charReady();
}

int16_t ComReadChar() {
    if (!ComCharReady()) return -1;
    return driver->readChar();
}

bool ComCarrier() {
    return driver == nullptr || driver->carrier();
}

void ComSendChar(uint8_t ch) {
    if (driver != nullptr) SendBytes(&ch, 1);
}

void ComEndHolds() {
    holdTicksLeft = 0;
}

void ComSendString(StrRef text) {
    if (driver != nullptr) SendBytes(reinterpret_cast<const uint8_t*>(text.text), text.len);
}
