// The test interface on top of the host platform's internals.
#include "platform/host/testing/testing.h"

#include "control/chat.h"
#include "control/key_input.h"
#include "control/status_line.h"
#include "door/state.h"
#include "multitask/multitask.h"
#include "platform/host/board.h"
#include "platform/host/clock.h"
#include "platform/host/files.h"
#include "platform/host/host.h"
#include "platform/host/keyboard.h"
#include "platform/host/line_backends.h"
#include "platform/host/testing/surroundings_state.h"
#include "platform/host/video.h"
#include "platform/program.h"
#include "platform/textwin.h"
#include "screen/local_ansi.h"
#include "serial/port.h"

namespace HostTest {
namespace {

// Byte offset of a 1-based cell in the screen's video memory.
const uint8_t* CellBytes(int column, int row) {
    // A cell off the screen reads as character 0 with attribute 0 instead of memory outside the
    // picture.
    static const uint8_t kOutside[2] = {0, 0};
    if (column < 1 || column > Host::kVideoColumns || row < 1 || row > Host::kVideoRows) {
        return kOutside;
    }
    // Each cell is a character byte followed by its attribute byte. On 80 columns, column 3 of row
    // 2 is at (1 * 80 + 2) * 2 = 164.
    return Host::VideoBytes(Host::ActiveVideoSegment()) +
           ((row - 1) * Host::kVideoColumns + (column - 1)) * 2;
}

}  // namespace

int RunToExit(const std::function<void()>& body) {
    try {
        body();
    } catch (const ProgramExit& exit) {
        return exit.code;
    }
    // Tells a body that simply returned from one that ended the program, since EndProcess takes an
    // unsigned code, 0 to 255. Exceptions of other types pass through to the test.
    return -1;
}

void Reset() {
    surroundings = Surroundings();
    Host::ResetMachine();
    Host::ResetHandleLine();
    Host::SetArguments({});
    Host::SetDriveMap("");
    CoreReset();
}

void CoreReset() {
    Door = DoorState();
    TextInit();
    LocalAnsiReset();
    StatusLineReset();
    MultitaskReset();
    ComReset();
    ChatReset();
    KeyInputReset();
    SetExitProcedure(nullptr);
}

void SetArgs(const std::vector<std::string>& arguments) {
    Host::SetArguments(arguments);
}

// A clock set afresh has not been read yet.
void SetTime(int hour, int minute, int second, int hundredths) {
    surroundings.virtualClock = true;
    // 1:02:03.04 becomes 3723 * 1000 + 40 = 3,723,040 ms. The last hundredth of a day, 86,399,990
    // ms, still fits 32-bit unsigned arithmetic.
    surroundings.virtualMilliseconds =
        ((hour * 60u + minute) * 60u + second) * 1000u + hundredths * 10u;
    Host::ResetClock();
}

void Advance(uint32_t milliseconds) {
    // Unlike Pause, this runs no checkpoint. While the system clock is in use the count still
    // grows, but the time functions do not read it.
    surroundings.virtualMilliseconds += milliseconds;
}

void UseSystemClock() {
    surroundings.virtualClock = false;
}

void PushKeys(const std::string& keys) {
    Host::PushKeys(keys);
}

void PushExtendedKey(uint8_t scan) {
    // The leading zero byte marks an extended key. The braces build a string of exactly two
    // characters, where a plain C string would end at the zero.
    Host::PushKeys(std::string{'\0', static_cast<char>(scan)});
}

size_t PendingKeys() {
    return Host::PendingKeys();
}

void SetIdleHook(std::function<void()> hook) {
    surroundings.idleHook = std::move(hook);
}

uint16_t Cell(int column, int row) {
    const uint8_t* cell = CellBytes(column, row);
    // The attribute is the high byte: 'A' (0x41) with attribute 0x07 gives 0x0741.
    return static_cast<uint16_t>(cell[0] | cell[1] << 8);
}

uint8_t Attr(int column, int row) {
    return CellBytes(column, row)[1];
}

std::string RowText(int row) {
    std::string text;
    for (int column = 1; column <= Host::kVideoColumns; ++column) {
        // Characters are taken unchanged, zero bytes and trailing blanks included, so the text is
        // kVideoColumns long for any row.
        text += static_cast<char>(CellBytes(column, row)[0]);
    }
    return text;
}

void SetVideoMode(uint8_t mode) {
    Host::SetVideoMode(mode);
}

void SetDrives(const std::string& drives) {
    Host::SetDriveMap(drives);
}

int Beeps() {
    return surroundings.beeps;
}

void SetSoftwareInterrupts(std::function<bool(uint8_t vector, Registers& regs)> hook) {
    surroundings.softwareInterrupts = std::move(hook);
}

int Os2Idles() {
    return surroundings.os2Idles;
}

int Halts() {
    return surroundings.halts;
}

int IdleWaits() {
    return surroundings.idleWaits;
}

int64_t LastIdleSleepNs() {
    // Holds -1 after Reset until the first wait is recorded.
    return surroundings.lastSleepNs;
}

void SetPortTrace(std::vector<PortAccess>* trace) {
    // Only the pointer is kept: the vector must outlive the tracing, which a null pointer or Reset
    // ends.
    surroundings.portTrace = trace;
}

}  // namespace HostTest
