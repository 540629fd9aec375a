// The unit tests' surroundings of the emulated PC: a run that ends in an
// exception, a keyboard without input of its own, a virtual clock, a board
// that does not sleep and that the test may watch.
#include "platform/host/surroundings.h"

#include "platform/host/board.h"
#include "platform/host/clock.h"
#include "platform/host/host.h"
#include "platform/host/testing/surroundings_state.h"
#include "platform/host/testing/testing.h"

namespace HostTest {

// Answers the emulated PC's calls to the outside world from this one shared object, which the test
// helpers fill with hooks and settings and read counters from. Time comes from a virtual
// millisecond count that moves only when a test or Pause moves it, or from the system clock when
// virtualClock is off. Waiting for input returns at once and is merely recorded. Hooks are
// optional, and each is tested before it is called.
Surroundings surroundings;

namespace {

int64_t VirtualTimeOfDayNs() {
    // The count may run past midnight: one day and 500 ms gives 500 ms, returned as 500,000,000
    // ns.
    return static_cast<int64_t>(surroundings.virtualMilliseconds % Host::kMillisecondsPerDay) *
           Host::kNsPerMs;
}

}  // namespace
}  // namespace HostTest

namespace Host {

void EndProcess(uint8_t code) {
    // The exception unwinds to RunToExit, which turns it into a return value, so the test process
    // lives on.
    throw HostTest::ProgramExit{code};
}

void ReadKeyboardInput(std::vector<uint8_t>&, int) {}

int KeyboardDescriptor() {
    return -1;
}

// Only the script's keys ever come.
bool KeyboardInputEnded() {
    return true;
}

void NoKeyWaiting() {
    if (HostTest::surroundings.idleHook) HostTest::surroundings.idleHook();
}

// A test serves no console of its own; one that tests the console starts
// it itself.
void OfferConsole(int) {}

void SoundBeep() {
    ++HostTest::surroundings.beeps;
}

int64_t TimeOfDayNs() {
    return HostTest::surroundings.virtualClock ? HostTest::VirtualTimeOfDayNs()
                                               : SystemTimeOfDayNs(CoarseNanoseconds());
}

int64_t TimeOfDayNsAtCheckpoint() {
    return HostTest::surroundings.virtualClock ? HostTest::VirtualTimeOfDayNs()
                                               : SystemTimeOfDayNs(LastCoarseReading());
}

uint64_t MachineNanoseconds() {
    HostTest::Surroundings& s = HostTest::surroundings;
    uint64_t raw = s.virtualClock ? s.virtualMilliseconds * static_cast<uint64_t>(kNsPerMs)
                                  : static_cast<uint64_t>(MonotonicNanoseconds());
    // With a last reading of 5000 ms and the raw time set back to 1000, the offset becomes 4000
    // and the reading stays 5000; at raw 1010 it is 5010.
    if (raw + s.machineOffsetNs < s.machineLastNs) s.machineOffsetNs = s.machineLastNs - raw;
    s.machineLastNs = raw + s.machineOffsetNs;
    return s.machineLastNs;
}

int64_t ClockLagNs() {
    return HostTest::surroundings.virtualClock ? 0 : CoarseStepNs();
}

void Pause(uint16_t milliseconds) {
    if (!HostTest::surroundings.virtualClock) return SystemPause(milliseconds);
    HostTest::surroundings.virtualMilliseconds += milliseconds;
    // Comes after the clock has moved, so that the checkpoint already sees the time that was
    // paused.
    Checkpoint();
}

void SleepUntilInput(std::vector<pollfd>&, int64_t ns) {
    ++HostTest::surroundings.idleWaits;
    // The virtual clock is not advanced by the requested time; a test that wants it to pass has to
    // move it.
    HostTest::surroundings.lastSleepNs = ns;
}

void AtDeliveryPoint() {
    if (HostTest::surroundings.pollHook) HostTest::surroundings.pollHook();
}

bool AnswerSoftwareInterrupt(uint8_t vector, Registers& regs) {
    return HostTest::surroundings.softwareInterrupts &&
           HostTest::surroundings.softwareInterrupts(vector, regs);
}

void NotePortAccess(uint16_t port, uint8_t value, bool write) {
    if (HostTest::surroundings.portTrace != nullptr)
        HostTest::surroundings.portTrace->push_back({port, value, write});
}

void NotePortWrites(uint16_t port, const uint8_t* bytes, size_t count) {
    if (HostTest::surroundings.portTrace == nullptr) return;
    for (size_t i = 0; i < count; ++i) {
        HostTest::surroundings.portTrace->push_back({port, bytes[i], true});
    }
}

void NoteIdleCall(IdleCall call) {
    // Every kind other than kHalt is counted in os2Idles.
    ++(call == IdleCall::kHalt ? HostTest::surroundings.halts : HostTest::surroundings.os2Idles);
}

}  // namespace Host
