// Time, DOS version, vectors, ports, the generic software interrupt, the
// local keyboard, the speaker and pauses on the real machine.
#include "platform/ascii.h"
#include "platform/dos/machine.h"

void GetTimeOfDay(TimeOfDay& time) {
    IntRegs r = DosRegs(DosFunction::kGetTime);
    DosCall(r);
    time.hour = HighByte(r.cx);
    time.minute = LowByte(r.cx);
    time.second = HighByte(r.dx);
    time.hundredths = LowByte(r.dx);
}

void GetDate(Date& date) {
    IntRegs r = DosRegs(DosFunction::kGetDate);
    DosCall(r);
    date.year = r.cx;
    date.month = HighByte(r.dx);
    date.day = LowByte(r.dx);
}

DosVersionNumber DosVersion() {
    IntRegs r = DosRegs(DosFunction::kGetVersion);
    DosCall(r);
    return {LowByte(r.ax), HighByte(r.ax)};
}

FarPtr GetVector(uint8_t vector) {
    IntRegs r = DosRegs(DosFunction::kGetVector, vector);
    DosCall(r);
    return static_cast<FarPtr>(r.es) << 16 | r.bx;
}

void SetVector(uint8_t vector, FarPtr handler) {
    IntRegs r = DosRegs(DosFunction::kSetVector, vector);
    r.ds = static_cast<uint16_t>(handler >> 16);
    r.dx = static_cast<uint16_t>(handler);
    DosCall(r);
}

void DisableInterrupts() {
    asm volatile("cli" ::: "memory");
}

void EnableInterrupts() {
    asm volatile("sti" ::: "memory");
}

uint8_t PortIn(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port) : "memory");
    return value;
}

void PortOut(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

// REP OUTSB from DS:SI, CX bytes; the direction flag is clear, as the
// compiler keeps it.
void PortOutBytes(uint16_t port, const uint8_t* bytes, uint16_t count) {
    asm volatile("rep outsb" : "+S"(bytes), "+c"(count) : "d"(port) : "memory");
}

uint16_t BiosTicks() {
    return FarPeekWord(kBiosDataSegment, kBiosTickCount);
}

void SoftwareInterrupt(uint8_t vector, Registers& regs) {
    IntRegs r = DosRegs(0);
    r.ax = regs.ax;
    r.bx = regs.bx;
    r.cx = regs.cx;
    r.dx = regs.dx;
    r.si = regs.si;
    r.di = regs.di;
    PlatformInt(vector, &r);
    regs.ax = r.ax;
    regs.bx = r.bx;
    regs.cx = r.cx;
    regs.dx = r.dx;
    regs.si = r.si;
    regs.di = r.di;
    regs.flags = r.flags;
}

// AX = 1 and DX = 0 ask the OS/2 virtual DOS machine to give up the time
// slice; it recognises the HLT by the two bytes after it and resumes past
// them. Elsewhere HLT waits for the next interrupt and the bytes run as
// XOR AX, imm16, whose high byte is the NOP after them.
void Os2Idle() {
    constexpr uint16_t kIdleRequest = 1;
    constexpr uint8_t kSignature1 = 0x35;
    constexpr uint8_t kSignature2 = 0xCA;
    asm volatile(
        "pushl %%edx\n\t"
        "xorw %%dx, %%dx\n\t"
        "movw %[request], %%ax\n\t"
        "sti\n\t"
        "hlt\n\t"
        ".byte %c[sig1], %c[sig2]\n\t"
        "nop\n\t"
        "popl %%edx"
        :
        : [request] "i"(kIdleRequest), [sig1] "i"(kSignature1), [sig2] "i"(kSignature2)
        : "eax", "memory", "cc");
}

// STI takes effect after the next instruction, so no interrupt can slip in
// between it and the HLT.
void WaitForInterrupt() {
    asm volatile("sti\n\thlt" ::: "memory");
}

void IdleUntil(int32_t) {}

namespace {
// The scan code of an extended key, given by the call after its 0.
uint8_t pendingScan;
bool scanPending;
}  // namespace

bool KeyPressed() {
    if (scanPending) return true;
    IntRegs r = DosRegs(KeyboardFunction::kPeek);
    PlatformInt(BiosVector::kKeyboard, &r);
    return (r.flags & kZeroFlag) == 0;
}

// E0h with a scan code of 0 is the character E0h typed on the numeric pad,
// not a grey key.
uint8_t ReadKey() {
    if (scanPending) {
        scanPending = false;
        return pendingScan;
    }
    IntRegs r = DosRegs(KeyboardFunction::kRead);
    PlatformInt(BiosVector::kKeyboard, &r);
    uint8_t ch = LowByte(r.ax);
    uint8_t scan = HighByte(r.ax);
    if (ch == kExtendedKey || (ch == kExtendedGreyKey && scan != 0)) {
        pendingScan = scan;
        scanPending = true;
        return 0;
    }
    return ch;
}

// A key check first, which gives a program that hands keys in through the
// BIOS its turn; then a look through the BIOS's ring without taking
// anything. A key found there is read through the BIOS, with those before
// it, so that the ring's pointers stay the BIOS's own business.
bool TakeWaitingKey(uint8_t scanCode) {
    if (!KeyPressed()) return false;
    uint16_t wanted = static_cast<uint16_t>(scanCode) << 8;
    uint16_t start = FarPeekWord(kBiosDataSegment, kKeyboardRingStart);
    uint16_t end = FarPeekWord(kBiosDataSegment, kKeyboardRingEnd);
    uint16_t tail = FarPeekWord(kBiosDataSegment, kKeyboardTail);
    uint16_t at = FarPeekWord(kBiosDataSegment, kKeyboardHead);
    for (uint16_t looked = 0; at != tail && looked < kKeyboardRingWords; ++looked) {
        if (FarPeekWord(kBiosDataSegment, at) == wanted) {
            IntRegs r;
            do {
                r = DosRegs(KeyboardFunction::kRead);
                PlatformInt(BiosVector::kKeyboard, &r);
            } while (r.ax != wanted);
            return true;
        }
        at += 2;
        if (at >= end) at = start;
    }
    return false;
}

void Beep() {
    IntRegs r = DosRegs(VideoFunction::kTeletype, Ascii::kBell);
    r.bx = kDisplayPage;
    PlatformInt(BiosVector::kVideo, &r);
}

// The BIOS wait has a resolution of about a millisecond; where it is missing
// or busy (carry set), the timer ticks are counted instead, a whole tick
// more than asked so that the pause is never shorter.
void Delay(uint16_t milliseconds) {
    if (milliseconds == 0) return;
    uint32_t micro = static_cast<uint32_t>(milliseconds) * kMicrosecondsPerMillisecond;
    IntRegs r = DosRegs(kSystemWait);
    r.cx = static_cast<uint16_t>(micro >> 16);
    r.dx = static_cast<uint16_t>(micro);
    PlatformInt(BiosVector::kSystem, &r);
    if ((r.flags & kCarryFlag) == 0) return;

    uint16_t ticks =
        static_cast<uint16_t>((milliseconds + kMillisecondsPerTick - 1) / kMillisecondsPerTick + 1);
    uint16_t last = BiosTicks();
    while (ticks > 0) {
        uint16_t now = BiosTicks();
        if (now != last) {
            last = now;
            --ticks;
        }
    }
}
