// The emulated board: interrupt vector table, CPU interrupt flag, I/O-port
// bus, interrupt delivery and the software-interrupt answers of the BIOS and
// DOS.
#include "platform/host/machine.h"

#include <poll.h>

#include <vector>

#include "platform/host/clock.h"
#include "platform/host/fossil.h"
#include "platform/host/host.h"
#include "platform/host/line_backends.h"
#include "platform/host/pic8259.h"
#include "platform/host/surroundings.h"
#include "platform/host/uart16550.h"
#include "platform/host/video.h"
#include "serial/fossil_regs.h"

namespace {

// Pseudo far pointers. The start value of each vector stands for a handler
// in the BIOS ROM, with nothing behind it in the emulation; InterruptEntry
// slots lie in the program's segment.
constexpr FarPtr kBiosHandlers = 0xF000E000u;
constexpr FarPtr kEntrySlots = 0x10000100u;
constexpr FarPtr kEntrySlotSize = 0x10;

FarPtr BiosHandler(uint8_t vector) {
    return kBiosHandlers + vector * 8u;
}

FarPtr vectors[256];
InterruptBody slots[kMaxInterruptBodies];
bool interruptFlag = true;
int interruptDepth = 0;
int looks = 0;
int64_t lookedAtNs = -1;
int interruptsTaken = 0;
// Keyboard polls in a row that found no key, with nothing else done between.
int emptyKeyboardPolls = 0;
// So many of them show a loop that polls the keyboard and the receive ring
// alone: the key wait reads the time between its polls, and the two polls
// of a key wait that ends on a received byte are fewer.
constexpr int kPollsOfAWait = 3;

struct PortDevice {
    uint16_t base;
    uint16_t count;
    Host::PortReader read;
    Host::PortWriter write;
};

std::vector<PortDevice> portDevices;
bool chipsAttached = false;

// Which device claims each port: its place in portDevices plus one, 0 for
// none, kept as devices attach, so that a port access finds its device at
// once.
uint16_t portOwners[0x10000];

// The device that claims port, the latest claim; null when none does.
const PortDevice* DeviceAt(uint16_t port) {
    uint16_t owner = portOwners[port];
    return owner == 0 ? nullptr : &portDevices[owner - 1u];
}

// The body behind a vector, or null when the vector holds no entry slot.
InterruptBody BodyAt(FarPtr handler) {
    for (int slot = 0; slot < kMaxInterruptBodies; ++slot) {
        if (slots[slot] != nullptr && handler == kEntrySlots + slot * kEntrySlotSize) {
            return slots[slot];
        }
    }
    return nullptr;
}

// The CPU takes the interrupt: flag cleared for the handler, restored after
// it as IRET does, also when the body ends the program. Out of line, so that
// the delivery point that finds nothing to take stays a few instructions.
[[gnu::noinline]] void TakeInterrupt(uint8_t vector) {
    InterruptBody body = BodyAt(vectors[vector]);
    if (body == nullptr) return;
    struct Frame {
        bool savedFlag = interruptFlag;
        Frame() {
            interruptFlag = false;
            ++interruptDepth;
        }
        ~Frame() {
            --interruptDepth;
            interruptFlag = savedFlag;
        }
    } frame;
    ++interruptsTaken;
    body();
}

// What plain DOS 5 and its BIOS answer to the calls the door makes; AX
// becomes (AX & keep) | set when AX & mask equals value.
struct SoftwareAnswer {
    uint8_t vector;
    uint16_t mask;
    uint16_t value;
    uint16_t keep;
    uint16_t set;
};

constexpr SoftwareAnswer kSoftwareAnswers[] = {
    {0x21, 0xFFFF, 0x2B01, 0xFF00, 0x00FF},  // set date with a bad date: AL = FFh
    {0x2F, 0xFFFF, 0x1600, 0xFF00, 0x0004},  // Windows enhanced mode check: version 4
    {0x2F, 0xFFFF, 0x1680, 0xFF00, 0x0000},  // release the time slice: AL = 0, done
    {0x21, 0xFF00, 0x3000, 0x0000, 0x0005},  // DOS version: 5.0
};

// The host answers as a multitasker so that an idle door gives up the
// processor: its time-slice release is the board's idle wait.
constexpr uint8_t kMultiplexVector = 0x2F;
constexpr uint16_t kReleaseTimeSlice = 0x1680;

}  // namespace

namespace Host {

// Sleeps until the keyboard or a line has input or the next change of the
// clock that the door can see is due, or the deadline the door named
// (clock.h): at most at the timer's rate, and no longer than a filling
// receiver can wait for the door. Every idle wait is the door's wait for
// input (the time-slice release and the halt of its key wait), so the lines
// may hand over the next key, and a line that holds one already ends the
// sleep at once.
void IdleWait() {
    ++looks;
    DoorWaitsForInput();
    std::vector<pollfd> fds;
    int keyboard = KeyboardDescriptor();
    if (keyboard >= 0) fds.push_back({keyboard, POLLIN, 0});
    bool keyWaiting = LinesBeforeSleep(fds);
    int64_t ns = IdleTimeoutNs() + ClockLagNs();
    int64_t receiverNs = ReceiverDeadlineNs();
    if (receiverNs >= 0 && receiverNs < ns) ns = receiverNs;
    if (keyWaiting) ns = 0;
    SleepUntilInput(fds, ns);
}

void LookOutside() {
    int64_t now = CoarseNanoseconds();
    if (now == lookedAtNs) return;
    lookedAtNs = now;
    ++looks;
}

int Looks() {
    return looks;
}

void KeyboardFoundNoKey() {
    if (++emptyKeyboardPolls < kPollsOfAWait) return;
    emptyKeyboardPolls = 0;
    DoorWaitsForInput();
}

void DoorActed() {
    emptyKeyboardPolls = 0;
}

}  // namespace Host

namespace {

// The interrupts the 8259A pair passes on, taken while the flag stays set.
// Out of line, so that the delivery point that finds no request stays a
// few instructions.
[[gnu::noinline]] void DeliverInterrupts() {
    while (interruptFlag) {
        int vector = Host::AcknowledgeInterrupt();
        if (vector < 0) break;
        TakeInterrupt(static_cast<uint8_t>(vector));
    }
}

}  // namespace

namespace Host {

void AttachPortDevice(uint16_t base, uint16_t count, PortReader read, PortWriter write) {
    portDevices.push_back({base, count, read, write});
    for (uint32_t port = base; port < base + uint32_t{count} && port <= 0xFFFF; ++port) {
        portOwners[port] = static_cast<uint16_t>(portDevices.size());
    }
}

void ServiceMachine() {
    PollUarts();
    AtDeliveryPoint();
    if (interruptFlag && InterruptRequested()) DeliverInterrupts();
}

bool InInterrupt() {
    return interruptDepth > 0;
}

bool InterruptsEnabled() {
    return interruptFlag;
}

// The chips claim their ports once; everything else starts afresh.
void ResetMachine() {
    if (!chipsAttached) {
        AttachPics();
        AttachUarts();
        chipsAttached = true;
    }
    for (int vector = 0; vector < 256; ++vector) vectors[vector] = BiosHandler(vector);
    for (InterruptBody& slot : slots) slot = nullptr;
    interruptFlag = true;
    interruptDepth = 0;
    ResetPics();
    ResetUarts();
    ResetFossil();
    ResetVideo();
    ResetClock();
}

}  // namespace Host

FarPtr GetVector(uint8_t vector) {
    return vectors[vector];
}

void SetVector(uint8_t vector, FarPtr handler) {
    vectors[vector] = handler;
}

// The same body always gets the same slot; when every slot holds another
// body the answer is 0, a null far pointer.
FarPtr InterruptEntry(InterruptBody body) {
    int free = -1;
    for (int slot = kMaxInterruptBodies - 1; slot >= 0; --slot) {
        if (slots[slot] == body) return kEntrySlots + slot * kEntrySlotSize;
        if (slots[slot] == nullptr) free = slot;
    }
    if (free < 0 || body == nullptr) return 0;
    slots[free] = body;
    return kEntrySlots + free * kEntrySlotSize;
}

void DisableInterrupts() {
    interruptFlag = false;
}

void EnableInterrupts() {
    interruptFlag = true;
    Host::ServiceMachine();
}

uint8_t PortIn(uint16_t port) {
    Host::DoorActed();
    const PortDevice* device = DeviceAt(port);
    uint8_t value = device != nullptr && device->read != nullptr ? device->read(port) : 0xFF;
    Host::NotePortAccess(port, value, false);
    // Every send and wait loop of the door reads a port, so a signal ends
    // those too; with interrupts off the door is inside a short critical step.
    if (interruptFlag) Host::EndOnSignal();
    Host::ServiceMachine();
    return value;
}

void PortOut(uint16_t port, uint8_t value) {
    Host::DoorActed();
    const PortDevice* device = DeviceAt(port);
    if (device != nullptr && device->write != nullptr) device->write(port, value);
    Host::NotePortAccess(port, value, true);
    Host::ServiceMachine();
}

void SoftwareInterrupt(uint8_t vector, Registers& regs) {
    Host::DoorActed();
    Host::Checkpoint();
    if (Host::AnswerSoftwareInterrupt(vector, regs)) return;
    if (vector == Fossil::kVector && Host::AnswerFossil(regs)) return;
    if (vector == kMultiplexVector && regs.ax == kReleaseTimeSlice) {
        Host::IdleWait();
        Host::Checkpoint();
    }
    for (const SoftwareAnswer& answer : kSoftwareAnswers) {
        if (answer.vector == vector && (regs.ax & answer.mask) == answer.value) {
            regs.ax = static_cast<uint16_t>((regs.ax & answer.keep) | answer.set);
            return;
        }
    }
}

void Os2Idle() {
    Host::NoteIdleCall(Host::IdleCall::kOs2Idle);
    Host::Checkpoint();
}

// An interrupt already pending when the flag goes on ends the halt at once,
// as on the processor; otherwise the board waits for input or the tick.
void WaitForInterrupt() {
    Host::NoteIdleCall(Host::IdleCall::kHalt);
    interruptFlag = true;
    int taken = interruptsTaken;
    Host::Checkpoint();
    if (interruptsTaken != taken) return;
    Host::IdleWait();
    Host::Checkpoint();
}
