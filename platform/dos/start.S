/*
 * The parts of KESTOR.COM that must be assembly: the .COM entry, the generic
 * interrupt call, the handlers that start-up hooks (Ctrl-C, critical error,
 * divide error) and the thunks of InterruptEntry.
 *
 * The compiled code is 16-bit code with 32-bit operands (gcc -m16): calls
 * push a 32-bit return address, arguments are 32-bit stack slots, EBX, ESI,
 * EDI and EBP are preserved across calls, and every address it forms is
 * 32 bits wide, so ESP must have its upper half clear and SS = DS = ES.
 */
#include "platform/dos/int_regs.h"

    .code16

    .set DOS_VECTOR, 0x21
    .set DOS_PRINT, 0x09
    .set DOS_RESIZE_BLOCK, 0x4A
    .set DOS_EXIT, 0x4C
    .set PSP_MEMORY_TOP, 0x02          /* first segment past our memory block */
    .set EXIT_NO_MEMORY, 8             /* DOS error number: insufficient memory */

    .set CRITICAL_IGNORE, 0            /* INT 24h answers in AL */
    .set CRITICAL_FAIL, 3
    .set CRITICAL_IGNORE_ALLOWED, 0x20 /* INT 24h AH bits */
    .set CRITICAL_FAIL_ALLOWED, 0x08

    .set PUSHAL_BYTES, 32
    .set SEGMENT_PUSH_BYTES, 4         /* DS and ES */
    .set ARG1, PUSHAL_BYTES + SEGMENT_PUSH_BYTES + 4
    .set ARG2, ARG1 + 4

    /* Offsets in the register block (struct IntRegs of machine.h). */
    .set R_AX, INT_REGS_AX
    .set R_BX, INT_REGS_BX
    .set R_CX, INT_REGS_CX
    .set R_DX, INT_REGS_DX
    .set R_SI, INT_REGS_SI
    .set R_DI, INT_REGS_DI
    .set R_DS, INT_REGS_DS
    .set R_ES, INT_REGS_ES
    .set R_FLAGS, INT_REGS_FLAGS

/*
 * The .COM entry: DOS has set CS = DS = ES = SS to the PSP. Checks that the
 * memory block holds the image and its stacks, moves to our own stack,
 * zeroes bss, gives back the memory past the stack so that the door can run
 * programs, and continues in PlatformStart, which never returns.
 */
    .section .text.entry, "ax"
    .globl _start
_start:
    cld
    movw %cs, %ax
    movw PSP_MEMORY_TOP, %dx
    subw %ax, %dx
    cmpw $__image_paragraphs, %dx
    jb no_memory

    cli
    movl $__stack_top, %esp
    sti
    xorl %ebp, %ebp

    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb

    movw %cs, %ax
    movw %ax, PlatformDataSegment
    movw $__image_paragraphs, %bx
    movb $DOS_RESIZE_BLOCK, %ah
    int $DOS_VECTOR

    calll PlatformStart

no_memory:
    movw $no_memory_text, %dx
    movb $DOS_PRINT, %ah
    int $DOS_VECTOR
    movw $(DOS_EXIT << 8 | EXIT_NO_MEMORY), %ax
    int $DOS_VECTOR

no_memory_text:
    .ascii "Not enough memory.\r\n$"

/*
 * Loads the registers from the block at SS:EBP, DS last.
 */
.macro LOAD_REGS
    movw R_ES(%ebp), %es
    movw R_BX(%ebp), %bx
    movw R_CX(%ebp), %cx
    movw R_DX(%ebp), %dx
    movw R_SI(%ebp), %si
    movw R_DI(%ebp), %di
    movw R_AX(%ebp), %ax
    movw R_DS(%ebp), %ds
.endm

/*
 * Stores the registers and FLAGS in the block whose address is on top of
 * the stack, drops the two dwords the entry pushed, and returns to the
 * caller with its registers.
 */
.macro STORE_REGS_AND_RETURN
    movzwl %sp, %esp
    pushfw
    pushw %ds
    movl 4(%esp), %ebp
    movw %ax, R_AX(%ebp)
    movw %bx, R_BX(%ebp)
    movw %cx, R_CX(%ebp)
    movw %dx, R_DX(%ebp)
    movw %si, R_SI(%ebp)
    movw %di, R_DI(%ebp)
    movw %es, R_ES(%ebp)
    popw R_DS(%ebp)
    popw R_FLAGS(%ebp)
    addw $8, %sp
    popw %es
    popw %ds
    popal
    retl
.endm

/*
 * void PlatformInt(uint8_t vector, IntRegs* regs): calls the handler of the
 * vector the way INT does (FLAGS pushed, interrupts off, far call through
 * the vector table), so one routine serves every vector without
 * self-modifying code.
 */
    .section .text.PlatformInt, "ax"
    .globl PlatformInt
PlatformInt:
    pushal
    pushw %ds
    pushw %es
    movzbw ARG1(%esp), %bx
    movl ARG2(%esp), %ebp
    shlw $2, %bx
    xorw %ax, %ax
    movw %ax, %fs
    pushl %fs:(%bx)
    pushl %ebp
    LOAD_REGS
    pushfw
    cli
    lcallw *6(%esp)
    STORE_REGS_AND_RETURN

/*
 * void PlatformExec(IntRegs* regs): INT 21h with SS:ESP kept in variables
 * of the code segment, for exec, after which some versions of DOS have lost
 * every register but CS:IP. Only the main line calls it.
 */
    .section .text.PlatformExec, "ax"
    .globl PlatformExec
PlatformExec:
    pushal
    pushw %ds
    pushw %es
    movl ARG1(%esp), %ebp
    pushl $0
    pushl %ebp
    movw %ss, %cs:exec_ss
    movl %esp, %cs:exec_esp
    LOAD_REGS
    int $DOS_VECTOR
    cli
    movw %cs:exec_ss, %ss
    movl %cs:exec_esp, %esp
    sti
    cld
    STORE_REGS_AND_RETURN

/*
 * Puts DS, ES and SS back to our segment and ESP to the top of the main
 * stack, for the handlers that end the program and never return.
 */
.macro OUR_SEGMENT_AND_FRESH_STACK
    cli
    movw %cs:PlatformDataSegment, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movl $__stack_top, %esp
    xorl %ebp, %ebp
    sti
    cld
.endm

/*
 * INT 23h, Ctrl-C / Ctrl-Break as DOS reports it: the normal end with exit
 * code 0, exit procedure included.
 */
    .section .text.PlatformBreakHandler, "ax"
    .globl PlatformBreakHandler
PlatformBreakHandler:
    OUR_SEGMENT_AND_FRESH_STACK
    calll PlatformBreakBody

/*
 * INT 0, divide error: a run-time error. The faulting instruction is never
 * resumed.
 */
    .section .text.PlatformDivideErrorHandler, "ax"
    .globl PlatformDivideErrorHandler
PlatformDivideErrorHandler:
    OUR_SEGMENT_AND_FRESH_STACK
    calll PlatformDivideErrorBody

/*
 * INT 24h, critical error: fails the DOS call so that it returns an error
 * number, without the prompt. Where DOS does not allow failing it, the
 * error is ignored if that is allowed.
 */
    .section .text.PlatformCriticalErrorHandler, "ax"
    .globl PlatformCriticalErrorHandler
PlatformCriticalErrorHandler:
    testb $CRITICAL_FAIL_ALLOWED, %ah
    jnz 1f
    testb $CRITICAL_IGNORE_ALLOWED, %ah
    jz 1f
    movb $CRITICAL_IGNORE, %al
    iret
1:  movb $CRITICAL_FAIL, %al
    iret

/*
 * The hardware interrupt thunks of InterruptEntry, one per body slot
 * (kMaxInterruptBodies of services.h). Each saves every register, loads our
 * segment into DS, ES and SS, moves to the private interrupt stack unless an
 * interrupt nested on it is already there, and calls the body with the
 * direction flag clear. The body sends its own end-of-interrupt.
 */
.macro ISR_THUNK n
    .globl PlatformIsrThunk\n
PlatformIsrThunk\n:
    pushal
    movw $(\n * 4), %bx
    jmp isr_common
.endm

    .section .text.PlatformIsrThunks, "ax"
    ISR_THUNK 0
    ISR_THUNK 1

isr_common:
    pushw %ds
    pushw %es
    pushw %fs
    pushw %gs
    movw %ss, %dx
    movl %esp, %ecx
    movw %cs:PlatformDataSegment, %ax
    movw %ax, %ds
    movw %ax, %es
    cmpw %ax, %dx
    jne 1f
    cmpw $__isr_stack_bottom, %cx
    jb 1f
    cmpw $__isr_stack_top, %cx
    jbe 2f
1:  movw %ax, %ss
    movl $__isr_stack_top, %esp
2:  pushw %dx
    pushl %ecx
    cld
    calll *PlatformIsrBodies(%bx)
    popl %ecx
    popw %dx
    movw %dx, %ss
    movl %ecx, %esp
    popw %gs
    popw %fs
    popw %es
    popw %ds
    popal
    iret

    .section .data.PlatformDataSegment, "aw"
    .globl PlatformDataSegment
    .balign 2
PlatformDataSegment:
    .word 0
exec_ss:
    .word 0
    .balign 4
exec_esp:
    .long 0

    .section .note.GNU-stack, "", @progbits
