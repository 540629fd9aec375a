#include "run/startup.h"

#include "control/output.h"
#include "control/status_line.h"
#include "door/fatal.h"
#include "door/layout.h"
#include "door/state.h"
#include "multitask/multitask.h"
#include "platform/pic_regs.h"
#include "platform/program.h"
#include "platform/services.h"
#include "platform/textwin.h"
#include "run/config.h"
#include "run/run_log.h"
#include "screen/ansi_color.h"
#include "serial/port.h"

namespace {

constexpr int32_t kMaxIrq = Pic::kLineCount - 1;
// Two seconds of BIOS ticks (about 18.2 a second).
constexpr uint16_t kCarrierWaitTicks = 36;

void SetFirstName() {
    Door.FirstName.Clear();
    for (uint8_t i = 0; i < Door.UserName.len && Door.UserName.text[i] != ' '; ++i) {
        Door.FirstName.Append(Door.UserName.text[i]);
    }
}

// The optional second argument as an interrupt line; text that is not a
// number (such as /L) gives 0.
void TakeIrqArgument() {
    if (ArgCount() < 2) return;
    int32_t irq = 0;
    if (!ConvertNumber(ArgText(2), irq)) irq = 0;
    if (irq < 0 || irq > kMaxIrq) DoorFatal("\xfe ERROR: Invalid Nonstandard IRQ!");
    Door.IrqOverride = static_cast<int16_t>(irq);
}

// A line that shows no carrier when the port opens may still be connecting
// (an emulated modem still making its call): wait for carrier at most two
// seconds, so that the first output is not lost. A local run, a line with
// carrier, or no port does not wait; a caller already gone is then found by
// the first wait for a key. The wait gives its time away as a key wait
// does, so that a port with nothing attached costs no processor meanwhile.
void AwaitCarrier() {
    if (!DoorRemote()) return;
    uint16_t start = BiosTicks();
    while (!ComCarrier() && static_cast<uint16_t>(BiosTicks() - start) < kCarrierWaitTicks) {
        GiveUpIdleTime();
    }
}

// The status rows are the door's once it has drawn them; before that, rows
// 24 and 25 may hold what DOS and the batch file wrote, a start-up message
// among it.
bool statusRowsDrawn = false;

void RecordStartTime() {
    TimeOfDay now;
    GetTimeOfDay(now);
    Door.StartHour = now.hour;
    Door.StartMinute = now.minute;
    Door.StartSecond = now.second;
}

}  // namespace

void DoorStartup() {
    statusRowsDrawn = false;
    DetectMultitasker();
    ReadIdleSetting();
    SetExitProcedure(DoorShutdown);
    ReadConfiguration();
    SetFirstName();
    AnnounceCaller(Door.NodeNumber, Door.UserName);
    TakeIrqArgument();
    if (Door.BaudRate != 0) CheckCallerLine(Door.ComPort);
    ComOpen(Door.ComPort, Door.IrqOverride);
    ComSetParams(Door.LockedBaud != 0 ? Door.LockedBaud : Door.BaudRate, 8, 0, 1);
    AwaitCarrier();
    RecordStartTime();
    LocalAttr = kNormalAttr;
    TextClear();
    TextWindow(1, 1, kScreenColumns, kWindowBottom);
    DrawStatusLine(true);
    statusRowsDrawn = true;
}

// The caller's holds are over first, so that no caller keeps the door at
// its end: its colour reset goes out without waiting for one. The status
// rows are cleared only where the door drew them: an end at start-up leaves
// the screen and DOS's cursor under its message, so that the message stays
// readable and DOS writes below it. The run's line goes to the log before
// a kept fault ends the door, so that the log has it too, and a word that
// the log cannot be written stays above the status rows.
void DoorShutdown() {
    ComEndHolds();
    DoorSetColor(kLightGrey, kBlack);
    ComClose();
    LocalAttr = kNormalAttr;
    WriteRunLog(ProgramExitCode(), Door.PendingFault);
    if (statusRowsDrawn) {
        TextWindow(1, kStatusTop, kScreenColumns, kScreenRows);
        TextClear();
    }
    SetExitProcedure(nullptr);
    if (Door.PendingFault != nullptr) DoorFatal(Door.PendingFault);
}
