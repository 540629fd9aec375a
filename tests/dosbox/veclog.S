/*
 * VECLOG.COM: appends the state of the hardware interrupt lines to a file,
 * for the serial tests to compare before and after a door run: the 16 IRQ
 * vectors (08h-0Fh, then 70h-77h, 4 bytes each, offset first) and the
 * mask registers of the two interrupt controllers (21h, then A1h), 66 bytes.
 *
 * Syntax: VECLOG FILE
 * Exit code 0; 1 when no file is named or it cannot be opened or written.
 */
    .code16

    .set MASTER_VECTORS, 0x08 * 4
    .set SLAVE_VECTORS, 0x70 * 4
    .set VECTOR_BYTES, 8 * 4
    .set MASTER_MASK, 0x21
    .set SLAVE_MASK, 0xA1
    .set RECORD_BYTES, 2 * VECTOR_BYTES + 2

    .section .text.entry, "ax"
    .globl _start
_start:
    cld
    call file_name_argument
    jc exit_failed

    /* The record, taken with interrupts off so that it is one moment. */
    cli
    pushw %ds
    xorw %ax, %ax
    movw %ax, %ds
    movw $record, %di
    movw $MASTER_VECTORS, %si
    movw $VECTOR_BYTES / 2, %cx
    rep movsw
    movw $SLAVE_VECTORS, %si
    movw $VECTOR_BYTES / 2, %cx
    rep movsw
    popw %ds
    inb $MASTER_MASK, %al
    stosb
    inb $SLAVE_MASK, %al
    stosb
    sti

    movw $record, %si
    movw $RECORD_BYTES, %cx
    jmp append_and_exit

#include "files.inc"

    .section .bss
record:
    .skip RECORD_BYTES
