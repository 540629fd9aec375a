// The machine's services (services.h) on the emulated board: ports, vectors,
// the interrupt flag, the idle calls, and the software-interrupt answers of
// the BIOS, DOS and the FOSSIL driver.
#include <time.h>

#include "platform/dos_calls.h"
#include "platform/fossil_regs.h"
#include "platform/host/board.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/host/surroundings.h"
#include "platform/services.h"

namespace {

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
    // Set date with a bad date: AL = FFh.
    {DosVector::kDos, 0xFFFF, MultitaskCall::kDesqviewCheck, 0xFF00, 0x00FF},
    // Windows enhanced mode check: version 4.
    {DosVector::kMultiplex, 0xFFFF, MultitaskCall::kWindowsCheck, 0xFF00, 0x0004},
    // Release the time slice: AL = 0, done.
    {DosVector::kMultiplex, 0xFFFF, MultitaskCall::kReleaseTimeSlice, 0xFF00, 0x0000},
    // DOS version: 5.0.
    {DosVector::kDos, 0xFF00, MultitaskCall::kDosVersion, 0x0000, 0x0005},
};

}  // namespace

FarPtr GetVector(uint8_t vector) {
    return Host::TheBoard().GetVector(vector);
}

void SetVector(uint8_t vector, FarPtr handler) {
    Host::TheBoard().SetVector(vector, handler);
}

FarPtr InterruptEntry(InterruptBody body) {
    return Host::TheBoard().Entry(body);
}

void DisableInterrupts() {
    Host::TheBoard().SetInterruptFlag(false);
}

void EnableInterrupts() {
    Host::Board& board = Host::TheBoard();
    board.SetInterruptFlag(true);
    board.Service();
}

uint8_t PortIn(uint16_t port) {
    Host::Board& board = Host::TheBoard();
    board.DoorActed();
    Host::PortDevice* device = board.DeviceAt(port);
    uint8_t value = device != nullptr ? device->In(port) : 0xFF;
    Host::NotePortAccess(port, value, false);
    // Every send and wait loop of the door reads a port, so a signal ends
    // those too; with interrupts off the door is inside a short critical step.
    if (board.InterruptsOn()) Host::EndOnSignal();
    board.ServiceAccess(device);
    return value;
}

void PortOut(uint16_t port, uint8_t value) {
    Host::Board& board = Host::TheBoard();
    board.DoorActed();
    Host::PortDevice* device = board.DeviceAt(port);
    if (device != nullptr) device->Out(port, value);
    Host::NotePortAccess(port, value, true);
    board.ServiceAccess(device);
}

// One access of the bus for all the bytes, as one string instruction is
// one for the processor: the board is served once, after the last. A
// single byte takes the plain access, the cheaper way for it.
void PortOutBytes(uint16_t port, const uint8_t* bytes, uint16_t count) {
    if (count == 1) {
        PortOut(port, *bytes);
        return;
    }
    Host::Board& board = Host::TheBoard();
    board.DoorActed();
    Host::PortDevice* device = board.DeviceAt(port);
    if (device != nullptr) device->OutBytes(port, bytes, count);
    Host::NotePortWrites(port, bytes, count);
    board.ServiceAccess(device);
}

void SoftwareInterrupt(uint8_t vector, Registers& regs) {
    Host::Board& board = Host::TheBoard();
    board.DoorActed();
    Host::Checkpoint();
    if (Host::AnswerSoftwareInterrupt(vector, regs)) return;
    if (vector == Fossil::kVector && board.Fossil().Answer(regs)) return;
    // The host answers as a multitasker so that an idle door gives up the
    // processor: its time-slice release is the board's idle wait.
    if (vector == DosVector::kMultiplex && regs.ax == MultitaskCall::kReleaseTimeSlice) {
        board.Loop().IdleWait();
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
    Host::Board& board = Host::TheBoard();
    Host::NoteIdleCall(Host::IdleCall::kHalt);
    board.SetInterruptFlag(true);
    int taken = board.InterruptsTaken();
    Host::Checkpoint();
    if (board.InterruptsTaken() != taken) return;
    board.Loop().IdleWait();
    Host::Checkpoint();
}

namespace {

// The time of day at the checkpoint just passed: one clock read for both.
uint32_t MillisecondsAtCheckpoint() {
    return static_cast<uint32_t>(Host::TimeOfDayNsAtCheckpoint() / Host::kNsPerMs);
}

}  // namespace

void GetTimeOfDay(TimeOfDay& time) {
    Host::TheBoard().DoorActed();
    Host::Checkpoint();
    Host::NoteTimeOfDayRead();
    uint32_t ms = MillisecondsAtCheckpoint();
    time.hour = static_cast<uint8_t>(ms / 3600000);
    time.minute = static_cast<uint8_t>(ms / 60000 % 60);
    time.second = static_cast<uint8_t>(ms / 1000 % 60);
    time.hundredths = static_cast<uint8_t>(ms % 1000 / 10);
}

// The date of the system clock: the emulated PC keeps no calendar of its own.
void GetDate(Date& date) {
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    date.year = static_cast<uint16_t>(local.tm_year + 1900);
    date.month = static_cast<uint8_t>(local.tm_mon + 1);
    date.day = static_cast<uint8_t>(local.tm_mday);
}

uint16_t BiosTicks() {
    Host::TheBoard().DoorActed();
    Host::Checkpoint();
    Host::NoteTicksRead();
    return static_cast<uint16_t>(Host::TicksAt(MillisecondsAtCheckpoint()));
}

void Delay(uint16_t milliseconds) {
    Host::TheBoard().DoorActed();
    Host::Pause(milliseconds);
}
