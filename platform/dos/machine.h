// What the files of platform/dos share: the interrupt call of start.S, far
// memory access and the state that start-up records.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/dos/bios.h"
#include "platform/dos/int_regs.h"
#include "platform/dos_calls.h"
#include "platform/services.h"

// Register block of PlatformInt. ds and es are loaded before the call and
// read back after it, so that calls taking or returning far pointers work.
// flags is FLAGS after the call.
struct IntRegs {
    uint16_t ax, bx, cx, dx, si, di, ds, es, flags;
};

static_assert(offsetof(IntRegs, ax) == INT_REGS_AX && offsetof(IntRegs, bx) == INT_REGS_BX &&
                  offsetof(IntRegs, cx) == INT_REGS_CX && offsetof(IntRegs, dx) == INT_REGS_DX &&
                  offsetof(IntRegs, si) == INT_REGS_SI && offsetof(IntRegs, di) == INT_REGS_DI &&
                  offsetof(IntRegs, ds) == INT_REGS_DS && offsetof(IntRegs, es) == INT_REGS_ES &&
                  offsetof(IntRegs, flags) == INT_REGS_FLAGS,
              "start.S reads and writes IntRegs at the offsets of int_regs.h");

extern "C" {
// The segment of the program (CS = DS = ES = SS = PSP). It lives in the
// code segment so that the interrupt handlers can load DS from it.
extern uint16_t PlatformDataSegment;

// Calls the handler of the vector as INT does, with the registers of the
// block, and stores the registers it returns in the block. start.S reads
// the arguments from the stack, whatever convention the compiled code uses.
[[gnu::regparm(0)]] void PlatformInt(uint8_t vector, IntRegs* regs);
// INT 21h for exec: like PlatformInt, and SS:SP are kept in code-segment
// variables around the call because some versions of DOS lose them.
[[gnu::regparm(0)]] void PlatformExec(IntRegs* regs);

// The entry code of start.S, called once with the stack set up.
[[noreturn]] void PlatformStart();
// The bodies of the Ctrl-C and divide-error handlers of start.S.
[[noreturn]] void PlatformBreakBody();
[[noreturn]] void PlatformDivideErrorBody();

// Handler entry points of start.S (addresses in our segment).
void PlatformBreakHandler();
void PlatformCriticalErrorHandler();
void PlatformDivideErrorHandler();
void PlatformIsrThunk0();
void PlatformIsrThunk1();

// The bodies the thunks call, indexed by thunk number.
extern InterruptBody PlatformIsrBodies[kMaxInterruptBodies];
}

// A register block with DS and ES set to our segment and AH:AL as given.
inline IntRegs DosRegs(uint8_t ah, uint8_t al = 0) {
    IntRegs r = {};
    r.ax = static_cast<uint16_t>(ah << 8 | al);
    r.ds = PlatformDataSegment;
    r.es = PlatformDataSegment;
    return r;
}

// INT 21h with the block; returns the DOS error number (AX when carry is set).
inline uint16_t DosCall(IntRegs& r) {
    PlatformInt(DosVector::kDos, &r);
    return (r.flags & kCarryFlag) != 0 ? r.ax : DosError::kNone;
}

inline uint8_t HighByte(uint16_t w) {
    return static_cast<uint8_t>(w >> 8);
}
inline uint8_t LowByte(uint16_t w) {
    return static_cast<uint8_t>(w);
}

// The offset of an object of our segment; addresses never reach 64 KB.
inline uint16_t NearOffset(const void* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

// The far pointer to a code or data address of our segment.
inline FarPtr OurFarPtr(const void* p) {
    return static_cast<FarPtr>(PlatformDataSegment) << 16 | NearOffset(p);
}

// Byte and word reads of any segment through FS, which the compiled code
// never uses. Offsets are zero-extended: the 32-bit address forms that
// 16-bit gcc code uses fault above 64 KB.
inline uint8_t FarPeekByte(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

inline uint16_t FarPeekWord(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(value)
                 : "r"(segment), "r"(static_cast<uint32_t>(offset))
                 : "memory");
    return value;
}

// Copies a String's text into buffer as an ASCIIZ name for DOS.
void ToAsciiz(StrRef text, char (&buffer)[256]);

// Hooks the vectors of start-up, or puts the vectors that were there back.
void HookVectors();
void UnhookVectors();

// Records the video mode at start (see video.cpp).
void VideoStartUp();
