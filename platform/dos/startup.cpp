// Start-up and end of KESTOR.COM: the command line, the environment, the
// vectors that start-up hooks, program end, running a program and the
// interrupt handler slots.
#include "platform/ascii.h"
#include "platform/dos/machine.h"
#include "platform/program.h"

extern "C" {
using InitFunction = void (*)();
extern InitFunction __init_array_start[];
extern InitFunction __init_array_end[];

InterruptBody PlatformIsrBodies[kMaxInterruptBodies];
}

// start.S has one thunk per slot.
static_assert(kMaxInterruptBodies == 2, "start.S provides two interrupt thunks");

namespace {

// An environment block never exceeds 32 KB.
constexpr uint16_t kEnvironmentMax = 0x8000;
// Arguments are separated by at least one blank, so the tail holds at most
// this many.
constexpr uint8_t kMaxArgs = (Psp::kTailMax + 1) / 2;

struct Argument {
    uint8_t start;
    uint8_t len;
};

char tailText[Psp::kTailMax];
Argument args[kMaxArgs];
uint8_t argCount;
uint16_t environmentSegment;

struct Hook {
    uint8_t vector;
    void (*handler)();
    FarPtr saved;
};

Hook hooks[] = {
    {DosVector::kDivideError, PlatformDivideErrorHandler, 0},
    {DosVector::kCtrlBreak, PlatformBreakHandler, 0},
    {DosVector::kCriticalError, PlatformCriticalErrorHandler, 0},
};
bool hooked;

FarPtr CodeFarPtr(void (*code)()) {
    return static_cast<FarPtr>(PlatformDataSegment) << 16 |
           static_cast<uint16_t>(reinterpret_cast<uintptr_t>(code));
}

// Copies the command tail out of the PSP and splits it on blanks and tabs.
// DOS ends the tail with a carriage return, which the length leaves out.
void ReadCommandTail() {
    uint8_t len = FarPeekByte(PlatformDataSegment, Psp::kTailLength);
    if (len > Psp::kTailMax) len = Psp::kTailMax;
    for (uint8_t i = 0; i < len; ++i) {
        tailText[i] = static_cast<char>(FarPeekByte(PlatformDataSegment, Psp::kTailText + i));
    }
    uint8_t i = 0;
    while (i < len) {
        uint8_t c = static_cast<uint8_t>(tailText[i]);
        if (c == Ascii::kBlank || c == Ascii::kTab || c == Ascii::kCarriageReturn) {
            ++i;
            continue;
        }
        uint8_t start = i;
        while (i < len && tailText[i] != Ascii::kBlank && tailText[i] != Ascii::kTab &&
               tailText[i] != Ascii::kCarriageReturn) {
            ++i;
        }
        if (argCount < kMaxArgs) args[argCount++] = {start, static_cast<uint8_t>(i - start)};
    }
}

}  // namespace

// Everything the machine needs before the door runs; the static
// initialisers run last so that they may use the platform already.
void PlatformStart() {
    ReadCommandTail();
    environmentSegment = FarPeekWord(PlatformDataSegment, Psp::kEnvironmentSegment);
    VideoStartUp();
    HookVectors();
    for (InitFunction* f = __init_array_start; f != __init_array_end; ++f) (*f)();
    ProgramStart();
}

void PlatformBreakBody() {
    ProgramEnd(0);
}

void PlatformDivideErrorBody() {
    RunError(RunErrorNumber::kDivideByZero);
}

int ArgCount() {
    return argCount;
}

StrRef ArgText(int n) {
    if (n < 1 || n > argCount) return StrRef();
    const Argument& a = args[n - 1];
    return StrRef(tailText + a.start, a.len);
}

StrRef ArgTail(int n) {
    if (n < 1 || n > argCount) return StrRef();
    const Argument& first = args[n - 1];
    const Argument& last = args[argCount - 1];
    return StrRef(tailText + first.start,
                  static_cast<uint8_t>(last.start + last.len - first.start));
}

// Scans the NAME=value entries of the environment block; the list ends
// with an empty entry.
void GetEnv(StrRef name, String& value) {
    value.Clear();
    const uint16_t env = environmentSegment;
    if (env == 0) return;
    uint16_t entry = 0;
    while (entry < kEnvironmentMax && FarPeekByte(env, entry) != 0) {
        uint16_t p = entry;
        uint8_t i = 0;
        while (i < name.len && FarPeekByte(env, p) == name.Byte(i)) {
            ++p;
            ++i;
        }
        if (i == name.len && FarPeekByte(env, p) == '=') {
            for (++p; p < kEnvironmentMax; ++p) {
                uint8_t c = FarPeekByte(env, p);
                if (c == 0) break;
                value.Append(static_cast<char>(c));
            }
            return;
        }
        while (entry < kEnvironmentMax && FarPeekByte(env, entry) != 0) ++entry;
        ++entry;
    }
}

void HookVectors() {
    if (hooked) return;
    for (Hook& h : hooks) {
        h.saved = GetVector(h.vector);
        SetVector(h.vector, CodeFarPtr(h.handler));
    }
    hooked = true;
}

void UnhookVectors() {
    if (!hooked) return;
    for (Hook& h : hooks) SetVector(h.vector, h.saved);
    hooked = false;
}

// DOS keeps no log: the local screen has shown the message.
void ReportFault(StrRef) {}
void ReportWarning(StrRef) {}

// Every fault that ends KESTOR.COM is the door's own.
StrRef PlatformFault() {
    return StrRef();
}

void PlatformExit(uint8_t code) {
    UnhookVectors();
    IntRegs r = DosRegs(DosFunction::kExit, code);
    PlatformInt(DosVector::kDos, &r);
    __builtin_unreachable();
}

// A slot already holding the body is reused; a full table gives 0.
FarPtr InterruptEntry(InterruptBody body) {
    static void (*const thunks[kMaxInterruptBodies])() = {PlatformIsrThunk0, PlatformIsrThunk1};
    for (int i = 0; i < kMaxInterruptBodies; ++i) {
        if (PlatformIsrBodies[i] == body || PlatformIsrBodies[i] == nullptr) {
            PlatformIsrBodies[i] = body;
            return CodeFarPtr(thunks[i]);
        }
    }
    return 0;
}

// Exec with the environment of the door and the PSP's two FCBs. The hooked
// vectors are put back for the time the program runs, so that it inherits
// the vectors the door found and not handlers of the door.
uint16_t RunProgram(StrRef path, StrRef commandTail) {
    struct [[gnu::packed]] ExecBlock {
        uint16_t environment;
        uint16_t tailOffset, tailSegment;
        uint16_t fcb1Offset, fcb1Segment;
        uint16_t fcb2Offset, fcb2Segment;
    };
    static char name[256];
    static uint8_t tail[kExecTailMax + 2];
    ToAsciiz(path, name);
    uint8_t len = commandTail.len < kExecTailMax ? commandTail.len : kExecTailMax;
    tail[0] = len;
    for (uint8_t i = 0; i < len; ++i) tail[1 + i] = commandTail.Byte(i);
    tail[1 + len] = Ascii::kCarriageReturn;

    const uint16_t seg = PlatformDataSegment;
    ExecBlock block = {0, NearOffset(tail), seg, Psp::kFcb1, seg, Psp::kFcb2, seg};
    IntRegs r = DosRegs(DosFunction::kExec, kExecLoadAndRun);
    r.dx = NearOffset(name);
    r.bx = NearOffset(&block);
    UnhookVectors();
    PlatformExec(&r);
    HookVectors();
    return (r.flags & kCarryFlag) != 0 ? r.ax : DosError::kNone;
}
