// The emulated board: the bus, the vector table, interrupt delivery, and
// what each COM port's line does in the main loop.
#include "platform/host/board.h"

#include <time.h>

#include "platform/host/clock.h"
#include "platform/host/console_server.h"
#include "platform/host/files.h"
#include "platform/host/host.h"
#include "platform/host/keyboard.h"
#include "platform/host/surroundings.h"
#include "platform/host/video.h"
#include "platform/pic_regs.h"

namespace {

// Pseudo far pointers. The start value of each vector stands for a handler
// in the BIOS ROM, with nothing behind it in the emulation; InterruptEntry
// slots lie in the program's segment.
constexpr FarPtr kBiosHandlers = 0xF000E000u;
constexpr FarPtr kEntrySlots = 0x10000100u;
constexpr FarPtr kEntrySlotSize = 0x10;

// Longest sleep between two checkpoints of a pause on the system clock.
constexpr long kPauseSliceNs = 10 * 1000 * 1000;

FarPtr BiosHandler(uint8_t vector) {
    return kBiosHandlers + vector * 8u;
}

std::unique_ptr<Host::Board> board = std::make_unique<Host::Board>();

}  // namespace

namespace Host {

Board::Board()
    : uarts_{{Uart::kComPorts[0], *this},
             {Uart::kComPorts[1], *this},
             {Uart::kComPorts[2], *this},
             {Uart::kComPorts[3], *this}},
      portLines_{{*this, 1}, {*this, 2}, {*this, 3}, {*this, 4}} {
    for (int vector = 0; vector < 256; ++vector) {
        vectors_[vector] = BiosHandler(static_cast<uint8_t>(vector));
    }
    Attach(Pic::kMasterCommand, 2, pics_);
    Attach(Pic::kSlaveCommand, 2, pics_);
    for (int i = 0; i < Uart::kComPortCount; ++i) {
        Attach(Uart::kComPorts[i].base, Uart::kRegisterCount, uarts_[i]);
        loop_.Register(portLines_[i]);
    }
}

void Board::Attach(uint16_t base, uint16_t count, PortDevice& device) {
    if (deviceCount_ == kMaxDevices) return;
    devices_[deviceCount_] = &device;
    for (uint32_t port = base; port < base + uint32_t{count} && port <= 0xFFFF; ++port) {
        std::unique_ptr<uint8_t[]>& page = ownerPages_[port / kPortsPerPage];
        if (!page) page = std::make_unique<uint8_t[]>(kPortsPerPage);
        page[port % kPortsPerPage] = static_cast<uint8_t>(deviceCount_);
    }
    ++deviceCount_;
}

SerialLine* Board::Line(int port) {
    if (port < 1 || port > Uart::kComPortCount) return nullptr;
    SerialLine* line = uarts_[port - 1].Line();
    return line != nullptr ? line : fossil_.Line(port);
}

// The same body always gets the same slot; when every slot holds another
// body the answer is 0, a null far pointer.
FarPtr Board::Entry(InterruptBody body) {
    int free = -1;
    for (int slot = kMaxInterruptBodies - 1; slot >= 0; --slot) {
        if (slots_[slot] == body) return kEntrySlots + slot * kEntrySlotSize;
        if (slots_[slot] == nullptr) free = slot;
    }
    if (free < 0 || body == nullptr) return 0;
    slots_[free] = body;
    return kEntrySlots + free * kEntrySlotSize;
}

// The body behind a vector, or null when the vector holds no entry slot.
InterruptBody Board::BodyAt(FarPtr handler) const {
    for (int slot = 0; slot < kMaxInterruptBodies; ++slot) {
        if (slots_[slot] != nullptr && handler == kEntrySlots + slot * kEntrySlotSize) {
            return slots_[slot];
        }
    }
    return nullptr;
}

// The CPU takes the interrupt: flag cleared for the handler, restored after
// it as IRET does, also when the body ends the program. Out of line, so that
// the delivery point that finds nothing to take stays a few instructions.
[[gnu::noinline]] void Board::TakeInterrupt(uint8_t vector) {
    InterruptBody body = BodyAt(vectors_[vector]);
    if (body == nullptr) return;
    struct Frame {
        Board& board;
        bool savedFlag;
        explicit Frame(Board& b) : board(b), savedFlag(b.interruptFlag_) {
            board.interruptFlag_ = false;
            ++board.interruptDepth_;
        }
        ~Frame() {
            --board.interruptDepth_;
            board.interruptFlag_ = savedFlag;
        }
    } frame(*this);
    ++interruptsTaken_;
    body();
}

// The UARTs are polled after an iteration of the main loop, when their
// lines serve their descriptors, and while one has something under way
// (UartsToPoll, which the callers ask first, so that a delivery point with
// nothing to poll makes no call). So the port accesses of a door that sends
// cost no poll between two iterations. Between iterations an access polls
// only the UART accessed; the others wait for the next full poll, which
// finds out whether any is still under way.
void Board::PollUarts(const PortDevice* accessed) {
    if (!linesDue_ && accessed != nullptr) {
        for (Uart16550& uart : uarts_) {
            if (&uart == accessed) uart.Poll(false);
        }
        return;
    }
    bool serveLines = linesDue_;
    linesDue_ = false;
    bool underWay = false;
    for (Uart16550& uart : uarts_) underWay |= uart.Poll(serveLines);
    uartsUnderWay_ = underWay;
}

// The interrupts the 8259A pair passes on, taken while the flag stays set.
// Out of line, so that the delivery point that finds no request stays a
// few instructions.
[[gnu::noinline]] void Board::DeliverInterrupts() {
    while (interruptFlag_) {
        int vector = pics_.Acknowledge();
        if (vector < 0) break;
        TakeInterrupt(static_cast<uint8_t>(vector));
    }
}

void Board::Service() {
    if (UartsToPoll()) PollUarts();
    AtDeliveryPoint();
    if (interruptFlag_ && pics_.Requested()) DeliverInterrupts();
}

void Board::ServiceAccess(const PortDevice* device) {
    if (UartsToPoll()) PollUarts(device);
    AtDeliveryPoint();
    if (interruptFlag_ && pics_.Requested()) DeliverInterrupts();
}

void Board::PortLine::Iterated() {
    board_.linesDue_ = true;
    board_.fossil_.ServeLineSoon(port_);
}

// The UART tells whether a byte waits in its receiver or on its way into
// it, the driver whether it holds a byte taken from the line: a byte the
// door has not read yet. The UART polls its line again at its next poll.
void Board::PortLine::DoorWaitsForInput() {
    Uart16550& uart = board_.uarts_[port_ - 1];
    if (uart.Line() != nullptr && !uart.HasUnreadInput()) {
        uart.Line()->InputWanted();
        uart.LineChanged();
    }
    SerialLine* fossilLine = board_.fossil_.Line(port_);
    if (fossilLine != nullptr && !board_.fossil_.HasUnreadInput(port_)) fossilLine->InputWanted();
}

// Before the sleep the line sends what it holds and names what should wake
// the board; a line that holds a key already for the door ends the wait at
// once. A UART's receiver bounds the sleep by its deadline.
// A paced transmitter's next byte bounds the sleep too, unless the line's
// output is full: then the line waits for room (POLLOUT) and the byte could
// not go anyway.
void Board::PortLine::BeforeSleep(MainLoop::PollSet& set) {
    bool lineTakes = true;
    if (SerialLine* line = board_.Line(port_)) {
        SerialLine::Watch watch = line->BeforeSleep();
        if (watch.fd >= 0) set.Add(watch.fd, watch.events);
        if (watch.mostNs >= 0) set.Bound(watch.mostNs);
        if (watch.keyWaiting) set.Bound(0);
        lineTakes = watch.fd < 0 || (watch.events & POLLOUT) == 0;
    }
    const Uart16550& uart = board_.uarts_[port_ - 1];
    if (uart.Line() == nullptr) return;
    const uint64_t now = MachineNanoseconds();
    int64_t receiverNs = uart.ReceiverDeadlineNs(now);
    if (receiverNs >= 0) set.Bound(receiverNs);
    int64_t transmitterNs = lineTakes ? uart.TransmitterDeadlineNs(now) : -1;
    if (transmitterNs >= 0) set.Bound(transmitterNs);
}

void Board::DrainLines() {
    for (Uart16550& uart : uarts_) uart.Drain();
    fossil_.Drain();
}

int64_t Board::ReceiverDeadlineNs() const {
    int64_t deadline = -1;
    uint64_t now = MachineNanoseconds();
    for (const Uart16550& uart : uarts_) {
        int64_t left = uart.ReceiverDeadlineNs(now);
        if (left >= 0 && (deadline < 0 || left < deadline)) deadline = left;
    }
    return deadline;
}

// On the system clock the pause sleeps in short slices so that interrupts,
// signals and the screen are served meanwhile, and a filling receiver before
// it overruns.
void SystemPause(uint16_t milliseconds) {
    const int64_t end = MonotonicNanoseconds() + static_cast<int64_t>(milliseconds) * kNsPerMs;
    for (;;) {
        Checkpoint();
        int64_t left = end - MonotonicNanoseconds();
        if (left <= 0) return;
        int64_t longest = kPauseSliceNs;
        int64_t receiverNs = TheBoard().ReceiverDeadlineNs();
        if (receiverNs >= 0 && receiverNs < longest) longest = receiverNs;
        timespec slice{0, static_cast<long>(left < longest ? left : longest)};
        nanosleep(&slice, nullptr);
    }
}

Board& TheBoard() {
    return *board;
}

void ResetMachine() {
    board.reset();
    board = std::make_unique<Board>();
    ResetVideo();
    ResetClock();
    ResetKeyboard();
    ConsoleServerReset();
    CloseAllFiles();
    ResetProgramEnd();
}

}  // namespace Host
