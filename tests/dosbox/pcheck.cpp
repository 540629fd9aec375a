// PCHECK.COM: exercises the dos platform layer on a real DOS (DOSBox) for
// tests/e2e/test_dos_platform.py.
//
// Syntax: PCHECK command [arguments]. Each command writes what it observed
// as "key=value" lines to R_<COMMAND>.TXT and ends with the exit code the
// table below gives; the exit procedure creates X_<COMMAND>.TXT, so the
// test sees which ends ran it (commands have at most six letters, for 8.3
// names). Unknown commands end with code 1.
#include "platform/dos/machine.h"
#include "platform/program.h"

// The start of the main stack (com.ld).
extern "C" char __stack_bottom[];

namespace {

constexpr uint8_t kUnknownCommand = 1;
constexpr uint8_t kNotReached = 99;
constexpr uint8_t kSoftwareBreak = 0x23;
constexpr uint8_t kCriticalError = 0x24;
constexpr uint8_t kTimerChain = 0x1C;
constexpr uint16_t kDosChildStatus = 0x4D00;
constexpr uint16_t kDosIoctlInfo = 0x4400;
constexpr uint16_t kDosVersion = 0x3000;
constexpr int16_t kBadHandle = 99;
constexpr uint16_t kPicMaskPort = 0x21;
constexpr uint16_t kScreenCells = 2000;
constexpr uint16_t kDelayMilliseconds = 550;

int16_t out = -1;
String command;

void Put(StrRef s) {
    uint16_t put;
    FileWrite(out, s.text, s.len, put);
}

void Line(StrRef key, StrRef value) {
    Put(key);
    Put("=");
    Put(value);
    Put("\r\n");
}

void Line(StrRef key, int32_t value) {
    Line(key, DecimalText(value));
}

String HexFar(FarPtr p) {
    static const char kDigits[] = "0123456789ABCDEF";
    String s;
    for (int shift = 28; shift >= 0; shift -= 4) {
        s.Append(kDigits[(p >> shift) & 0xF]);
        if (shift == 16) s.Append(':');
    }
    return s;
}

// Marks that the exit procedure ran for this command.
void MarkExit() {
    String name("X_");
    name.Append(command);
    name.Append(".TXT");
    int16_t h;
    if (FileCreate(name, h) == DosError::kNone) FileClose(h);
    if (out >= 0) FileClose(out);
}

// The vectors start-up hooks, as they were before this program hooked them.
void OriginalVectors(StrRef prefix) {
    static const uint8_t kVectors[] = {DosVector::kDivideError, DosVector::kCtrlBreak,
                                       DosVector::kCriticalError};
    UnhookVectors();
    for (uint8_t v : kVectors) {
        String key(prefix);
        key.Append(DecimalText(v));
        Line(key, HexFar(GetVector(v)));
    }
    HookVectors();
}

void CheckArgs() {
    Line("count", ArgCount());
    for (int i = 0; i <= ArgCount() + 1; ++i) {
        String key("arg");
        key.Append(DecimalText(i));
        Line(key, ArgText(i));
    }
}

void CheckFiles() {
    int16_t h;
    uint16_t n;
    char buf[16];
    Line("create", FileCreate("T1.DAT", h));
    Line("write", FileWrite(h, "hello world", 11, n));
    Line("written", n);
    Line("write0", FileWrite(h, "", 0, n));
    Line("close", FileClose(h));
    Line("open", FileOpen("T1.DAT", FileMode::kRead, h));
    Line("read", FileRead(h, buf, sizeof buf, n));
    Line("text", StrRef(buf, static_cast<uint8_t>(n)));
    Line("seek", FileSeek(h, 6));
    Line("read2", FileRead(h, buf, 3, n));
    Line("text2", StrRef(buf, static_cast<uint8_t>(n)));
    Line("readonly_write", FileWrite(h, "x", 1, n));
    Line("close2", FileClose(h));
    Line("close_again", FileClose(h));
    Line("erase", FileErase("T1.DAT"));
    Line("open_erased", FileOpen("T1.DAT", FileMode::kRead, h));
    Line("handle_erased", h);
    Line("open_nodir", FileOpen("NODIR\\X.DAT", FileMode::kRead, h));
    Line("erase_erased", FileErase("T1.DAT"));
    Line("open_rw", FileOpen("KEEP.TXT", FileMode::kReadWrite, h));
    Line("write_rw", FileWrite(h, "NEW", 3, n));
    FileClose(h);
    Line("create_sub", FileCreate("SUB\\MADE.TXT", h));
    FileClose(h);
    Line("create_new", FileCreateNew("NEW.DAT", h));
    FileClose(h);
    Line("create_new_there", FileCreateNew("KEEP.TXT", h));
}

void CheckDirs() {
    String d;
    Line("cwd_error", GetCurrentDir(d));
    Line("cwd", d);
    Line("drive", GetDrive());
    Line("set_missing", SetDrive(20));
    Line("drive_after_missing", GetDrive());
    Line("cd_sub", ChangeDir("SUB"));
    GetCurrentDir(d);
    Line("cwd_sub", d);
    Line("cd_missing", ChangeDir("NOPE"));
    Line("cd_root", ChangeDir("\\"));
    Line("set_z", SetDrive(25));
    Line("drive_z", GetDrive());
    Line("set_c", SetDrive(2));
    DosVersionNumber v = DosVersion();
    Line("version", static_cast<int32_t>(v.major) * 100 + v.minor);
    Registers r = {};
    r.ax = kDosVersion;
    SoftwareInterrupt(DosVector::kDos, r);
    Line("int_version", (r.ax & 0xFF) * 100 + (r.ax >> 8));
    Line("int_carry", r.flags & kCarryFlag);
    r = {};
    r.ax = kDosIoctlInfo;
    r.bx = kBadHandle;
    SoftwareInterrupt(DosVector::kDos, r);
    Line("int_bad_ax", r.ax);
    Line("int_bad_carry", r.flags & kCarryFlag);
}

void CheckEnv() {
    String value;
    for (int i = 2; i <= ArgCount(); ++i) {
        GetEnv(ArgText(i), value);
        Line(ArgText(i), value);
    }
}

// Fills the screen, writes a line, and copies it about with the move,
// read and write primitives; the test reads the screen back.
void CheckVideo() {
    const uint16_t seg = VideoModeAtStart() == kMonoMode ? kMonoSegment : kColourSegment;
    constexpr uint16_t kRow = 160;
    constexpr uint16_t kBlueBlank = 0x1F20;
    constexpr uint16_t kYellowOnRed = 0x4E00;
    static const char kText[] = "Hello from video";
    constexpr uint16_t kCells = sizeof kText - 1;
    VideoFill(seg, 0, kBlueBlank, kScreenCells);
    for (uint16_t i = 0; i < kCells; ++i) {
        VideoPoke(seg, kRow + i * 2, kYellowOnRed | static_cast<uint8_t>(kText[i]));
    }
    Line("peek", VideoPeek(seg, kRow));
    VideoMove(seg, 2 * kRow + 4, kRow, kCells);
    VideoMove(seg, 3 * kRow, kRow, kCells);
    VideoMove(seg, 3 * kRow + 2, 3 * kRow, kCells);
    VideoMove(seg, 4 * kRow, kRow, kCells);
    VideoMove(seg, 4 * kRow, 4 * kRow + 2, kCells - 1);
    uint8_t buf[2 * kCells];
    VideoRead(seg, kRow, buf, sizeof buf);
    VideoWrite(seg, 5 * kRow, buf, sizeof buf);
    Line("mode", VideoModeAtStart());
    SetCursorPos(7, 9);
    uint8_t column, row;
    GetCursorPos(column, row);
    Line("cursor", column * 100 + row);
    uint16_t shape = GetCursorShape();
    SetCursorShape(kHiddenCursorShape);
    Line("hidden", GetCursorShape());
    SetCursorShape(shape);
    Line("restored", GetCursorShape() == shape);
}

void CheckKeys() {
    int32_t count = 0;
    ConvertNumber(ArgText(2), count);
    Line("pressed_before", KeyPressed());
    String codes;
    for (int32_t i = 0; i < count; ++i) {
        if (i > 0) codes.Append(' ');
        codes.Append(DecimalText(ReadKey()));
    }
    Line("codes", codes);
    Line("pressed_after", KeyPressed());
}

// The critical-error handler's answer for each AH of allowed actions.
void CheckCritical() {
    static const uint8_t kAllowed[] = {0x08, 0x38, 0x20, 0x30, 0x10, 0x00};
    for (uint8_t ah : kAllowed) {
        Registers r = {};
        r.ax = static_cast<uint16_t>(ah << 8);
        SoftwareInterrupt(kCriticalError, r);
        String key("answer");
        key.Append(DecimalText(ah));
        Line(key, r.ax & 0xFF);
    }
}

volatile uint16_t timerCount;
void TimerBody() {
    timerCount = timerCount + 1;
}
void OtherBody() {}
void ThirdBody() {}

// Interrupts taken while SS is another segment and the upper half of ESP is
// not clear, as inside DOS or the BIOS: the thunk must move to its own stack
// and give the interrupted code its SS:ESP back.
void CheckInterrupts() {
    FarPtr entry = InterruptEntry(TimerBody);
    Line("same_slot", InterruptEntry(TimerBody) == entry);
    Line("second_slot", InterruptEntry(OtherBody) != entry);
    Line("full", InterruptEntry(ThirdBody));

    uint16_t foreign =
        static_cast<uint16_t>(PlatformDataSegment + (NearOffset(__stack_bottom) >> 4) + 1);
    FarPtr old = GetVector(kTimerChain);
    SetVector(kTimerChain, entry);
    uint32_t esp;
    asm volatile(
        "cli\n\t"
        "movw %%ss, %%bx\n\t"
        "movl %%esp, %%ecx\n\t"
        "movw %w1, %%ss\n\t"
        "movl $0xABCD0400, %%esp\n\t"
        "sti\n\t"
        "hlt\n\t"
        "hlt\n\t"
        "cli\n\t"
        "movl %%esp, %0\n\t"
        "movw %%bx, %%ss\n\t"
        "movl %%ecx, %%esp\n\t"
        "sti"
        : "=a"(esp)
        : "d"(foreign)
        : "ebx", "ecx", "memory");
    SetVector(kTimerChain, old);
    Line("foreign_esp", HexFar(esp));
    Line("counted", timerCount > 0);

    uint16_t before = BiosTicks();
    Delay(kDelayMilliseconds);
    Line("delay_ticks", static_cast<uint16_t>(BiosTicks() - before));
    Os2Idle();
    Line("idle", "returned");
    DisableInterrupts();
    EnableInterrupts();
    Line("pic_mask", PortIn(kPicMaskPort));
}

// Runs children: the command interpreter, a missing program and this
// program with commands that end it in each way, each child's exit code
// read back with INT 21h AH=4Dh. The vectors after them must be those
// before them.
void CheckRun() {
    OriginalVectors("before");
    String comspec;
    GetEnv("COMSPEC", comspec);
    Line("comspec", RunProgram(comspec, " /C ECHO child>CHILD.TXT"));
    Line("missing", RunProgram("C:\\NOSUCH.COM", ""));
    static const StrRef kChildren[] = {"exit 5", "divide", "break", "vecs"};
    for (StrRef tail : kChildren) {
        String t(" ");
        t.Append(tail);
        uint16_t error = RunProgram("C:\\PCHECK.COM", t);
        Registers r = {};
        r.ax = kDosChildStatus;
        SoftwareInterrupt(DosVector::kDos, r);
        String key("child ");
        key.Append(tail);
        Line(key, error == DosError::kNone ? static_cast<int32_t>(r.ax) : -error);
    }
    OriginalVectors("after");
}

void EndWith() {
    int32_t code = 0;
    ConvertNumber(ArgText(2), code);
    ProgramEnd(static_cast<uint8_t>(code));
}

void DivideByZero() {
    static volatile int zero = 0;
    Line("quotient", 100 / zero);
    ProgramEnd(kNotReached);
}

void Break() {
    Registers r = {};
    SoftwareInterrupt(kSoftwareBreak, r);
    Line("after", "break");
    ProgramEnd(kNotReached);
}

void Vectors() {
    OriginalVectors("vector");
}

// The commands and the exit code each ends with once it has checked;
// kNotReached where the check itself ends the program.
struct Command {
    const char* name;
    void (*check)();
    uint8_t code;
};

constexpr Command kCommands[] = {
    {"args", CheckArgs, 10},
    {"files", CheckFiles, 11},
    {"dirs", CheckDirs, 12},
    {"env", CheckEnv, 13},
    {"video", CheckVideo, 14},
    {"keys", CheckKeys, 15},
    {"crit", CheckCritical, 16},
    {"isr", CheckInterrupts, 17},
    {"run", CheckRun, 18},
    {"exit", EndWith, kNotReached},
    {"divide", DivideByZero, kNotReached},
    {"break", Break, kNotReached},
    {"vecs", Vectors, 19},
};

}  // namespace

// "return" comes back from ProgramMain, which ends the program with 0.
void ProgramMain() {
    SetExitProcedure(MarkExit);
    command = ArgText(1);
    String name("R_");
    name.Append(command);
    name.Append(".TXT");
    FileCreate(name, out);
    if (StrEqual(command, "return")) return;
    for (const Command& c : kCommands) {
        if (!StrEqual(command, c.name)) continue;
        c.check();
        ProgramEnd(c.code);
    }
    ProgramEnd(kUnknownCommand);
}
