#include "control/key_input.h"

#include "control/chat.h"
#include "control/dos_shell.h"
#include "control/output.h"
#include "control/status_line.h"
#include "control/time_account.h"
#include "door/layout.h"
#include "door/state.h"
#include "multitask/multitask.h"
#include "platform/program.h"
#include "platform/services.h"
#include "screen/ansi_color.h"
#include "serial/port.h"

namespace {

constexpr int32_t kMinuteMarkSeconds = 60;
constexpr int32_t kSecondsPerMinute = 60;
constexpr int16_t kMinuteMarksAllowed = 3;
constexpr int16_t kMinutesPerHotKey = 5;
constexpr uint16_t kExitPauseMs = 1000;

// The watchdogs' exits: a line in yellow at the bottom of the window, for
// the caller and the sysop alike, then the normal end of the program.
[[noreturn]] void WatchdogExit(StrRef message, bool pause) {
    DoorGotoXY(1, kWindowBottom);
    DoorSetColor(kYellow, kBlack);
    DoorWriteLn("");
    DoorWriteLn(message);
    if (pause) Delay(kExitPauseMs);
    ProgramEnd(0);
}

void TakeFiveMinutes() {
    Door.MinutesLeft -= kMinutesPerHotKey;
    DrawStatusLine(false);
}

void GiveFiveMinutes() {
    Door.MinutesLeft += kMinutesPerHotKey;
    DrawStatusLine(false);
}

void QuitDoor() {
    ProgramEnd(0);
}

void ToggleHelp() {
    Door.StatusHelpShown = !Door.StatusHelpShown;
    DrawStatusLine(true);
}

// F10 inside a chat does nothing: chats do not nest.
void OpenChat() {
    if (!Door.InChat) SysopChat();
}

struct HotKey {
    uint8_t scanCode;
    void (*action)();
};

constexpr HotKey kHotKeys[] = {
    {ScanCode::kAltD, DropToDos},     {ScanCode::kF6, TakeFiveMinutes},
    {ScanCode::kF7, GiveFiveMinutes}, {ScanCode::kF9, QuitDoor},
    {ScanCode::kF10, OpenChat},       {ScanCode::kHome, ToggleHelp},
};

// The wait's state between its restarts.
struct Wait {
    int32_t mark;
    int16_t minuteMarks;
};

void StartWait(Wait& wait) {
    wait.mark = SecondsSinceMidnight();
    DrawStatusLine(false);
    wait.minuteMarks = 0;
}

[[noreturn]] void CarrierExit() {
    WatchdogExit("Loss of Carrier Detected!  Returning to BBS!", false);
}

// One pass of the wait that found no key: the inactivity and time-limit
// watchdogs, then the processor given up (GiveUpIdleTime) until the next
// minute mark or the next minute of the caller's time at the latest, as
// neither watchdog nor the status line can change before. A caller's
// hang-up ends that idle time as his key would (on the PC the timer tick
// ends every halt).
void IdlePass(Wait& wait) {
    int32_t now = SecondsSinceMidnight();
    int32_t sinceMark = ElapsedSeconds(wait.mark, now);
    if (sinceMark > kMinuteMarkSeconds) {
        DrawStatusLine(false);
        wait.mark = now;
        sinceMark = 0;
        if (++wait.minuteMarks >= kMinuteMarksAllowed) {
            WatchdogExit("Keyboard input time has expired!", true);
        }
    }
    if (MinutesRemaining() < 1) WatchdogExit("Sorry, your time has expired!", true);
    int32_t wake = kMinuteMarkSeconds + 1 - sinceMark;
    // A day is whole minutes, so the count of minutes used starting again a
    // day after the start comes at a minute's end too.
    int32_t toMinute = kSecondsPerMinute - SecondsUsed(now) % kSecondsPerMinute;
    IdleUntil(now + (toMinute < wake ? toMinute : wake));
    GiveUpIdleTime();
}

// Where the key DoorGetKey returned last came from.
bool lastKeyLocal = false;

}  // namespace

bool DoorLastKeyLocal() {
    return lastKeyLocal;
}

void KeyInputReset() {
    lastKeyLocal = false;
}

uint8_t ReadLocalKey() {
    uint8_t key = ReadKey();
    if (key != 0) return key;
    uint8_t scanCode = ReadKey();
    for (const HotKey& hotKey : kHotKeys) {
        if (hotKey.scanCode == scanCode) hotKey.action();
    }
    return 0;
}

uint8_t DoorGetKey() {
    Wait wait;
    for (;;) {
        StartWait(wait);
        if (DoorRemote()) {
            if (!ComCarrier()) CarrierExit();
            while (!KeyPressed() && !ComCharReady()) {
                IdlePass(wait);
                if (!ComCarrier()) CarrierExit();
            }
            if (!KeyPressed()) {
                lastKeyLocal = false;
                return static_cast<uint8_t>(ComReadChar());
            }
        } else {
            while (!KeyPressed()) IdlePass(wait);
        }
        uint8_t key = ReadLocalKey();
        if (key != 0) {
            lastKeyLocal = true;
            return key;
        }
    }
}
