#include "multitask/multitask.h"

#include "platform/dos_calls.h"
#include "platform/services.h"

namespace {

// The BIOS system interrupt, through which DESQview takes its calls, and
// those calls.
constexpr uint8_t kSystemInt = 0x15;

constexpr uint16_t kDesqviewSignatureCx = 0x4445;
constexpr uint16_t kDesqviewSignatureDx = 0x5351;
constexpr uint16_t kDesqviewBegin = 0x101A;  // switch to the multitasker's stack
constexpr uint16_t kDesqviewPause = 0x1000;  // give up the time slice
constexpr uint16_t kDesqviewEnd = 0x1025;    // switch back

constexpr uint8_t kOs2MajorVersion = 20;
constexpr uint8_t kOs2IdleMinor = 10;

uint8_t Low(uint16_t word) {
    return word & 0xFF;
}
uint8_t High(uint16_t word) {
    return word >> 8;
}

Registers Call(uint8_t vector, uint16_t ax, uint16_t cx = 0, uint16_t dx = 0) {
    Registers regs = {};
    regs.ax = ax;
    regs.cx = cx;
    regs.dx = dx;
    SoftwareInterrupt(vector, regs);
    return regs;
}

bool DesqviewPresent() {
    // A DOS that rejects the call answers 0xFF in AL; any other value counts as DESQview.
    return Low(Call(DosVector::kDos, MultitaskCall::kDesqviewCheck, kDesqviewSignatureCx,
                    kDesqviewSignatureDx)
                   .ax) != 0xFF;
}

bool WindowsPresent() {
    uint8_t al = Low(Call(DosVector::kMultiplex, MultitaskCall::kWindowsCheck).ax);
    return al >= 0x03 && al != 0x80 && al != 0xFF;
}

// The major version must be at least 20, then the minor alone picks the kind: AX = 0x0A14 is
// 20.10, kind 4, and 0x0014 is 20.0, kind 3.
bool Os2Present(bool idleCall) {
    Registers regs = Call(DosVector::kDos, MultitaskCall::kDosVersion);
    if (Low(regs.ax) < kOs2MajorVersion) return false;
    return (High(regs.ax) >= kOs2IdleMinor) == idleCall;
}

bool Os2OldPresent() {
    return Os2Present(false);
}
bool Os2IdlePresent() {
    return Os2Present(true);
}

void ReleaseNothing() {}

void ReleaseDesqview() {
    Call(kSystemInt, kDesqviewBegin);
    Call(kSystemInt, kDesqviewPause);
    Call(kSystemInt, kDesqviewEnd);
}

void ReleaseMultiplex() {
    Call(DosVector::kMultiplex, MultitaskCall::kReleaseTimeSlice);
}

// Probes and release routines by kind; kind 0 is "none" and is never probed.
struct Multitasker {
    bool (*probe)();
    void (*release)();
};

// The index is the kind number, so the order here sets both the numbering and the probe order.
constexpr Multitasker kKinds[] = {
    {nullptr, ReleaseNothing},           // 0 none
    {DesqviewPresent, ReleaseDesqview},  // 1 DESQview
    {WindowsPresent, ReleaseMultiplex},  // 2 Windows in enhanced mode
    {Os2OldPresent, ReleaseMultiplex},   // 3 OS/2 2.0
    {Os2IdlePresent, Os2Idle},           // 4 OS/2 2.1 or later
};
constexpr int16_t kKindCount = sizeof kKinds / sizeof kKinds[0];

}  // namespace

int16_t MultitaskerKind = 0;

int16_t DetectMultitasker() {
    // The first match ends the search; without one, MultitaskerKind keeps its earlier value.
    for (int16_t kind = 1; kind < kKindCount; ++kind) {
        if (kKinds[kind].probe()) {
            MultitaskerKind = kind;
            return kind;
        }
    }
    return 0;
}

void ReleaseTimeSlice() {
    kKinds[MultitaskerKind].release();
}

bool IdleHalts = true;

void MultitaskReset() {
    MultitaskerKind = 0;
    IdleHalts = true;
}

void ReadIdleSetting() {
    String setting;
    GetEnv("KESTOR_IDLE", setting);
    IdleHalts = !StrEqual(setting, "spin");
}

void GiveUpIdleTime() {
    if (MultitaskerKind != 0) {
        ReleaseTimeSlice();
    } else if (IdleHalts) {
        WaitForInterrupt();
    }
}
