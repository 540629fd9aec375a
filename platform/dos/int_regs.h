/*
 * The layout of IntRegs (machine.h): the byte offset of each register in
 * the block that start.S loads before an interrupt call and stores after
 * it. Included by start.S and by machine.h, which checks the struct
 * against it, so the assembly and the compiled code cannot drift apart.
 */
#pragma once

#define INT_REGS_AX 0
#define INT_REGS_BX 2
#define INT_REGS_CX 4
#define INT_REGS_DX 6
#define INT_REGS_SI 8
#define INT_REGS_DI 10
#define INT_REGS_DS 12
#define INT_REGS_ES 14
#define INT_REGS_FLAGS 16
