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

    .set PSP_TAIL_LENGTH, 0x80
    .set PSP_TAIL_TEXT, 0x81
    .set MASTER_VECTORS, 0x08 * 4
    .set SLAVE_VECTORS, 0x70 * 4
    .set VECTOR_BYTES, 8 * 4
    .set MASTER_MASK, 0x21
    .set SLAVE_MASK, 0xA1
    .set RECORD_BYTES, 2 * VECTOR_BYTES + 2
    .set DOS_VECTOR, 0x21
    .set DOS_CREATE, 0x3C
    .set DOS_OPEN_WRITE, 0x3D01
    .set DOS_CLOSE, 0x3E
    .set DOS_WRITE, 0x40
    .set DOS_SEEK_END, 0x4202
    .set DOS_EXIT, 0x4C

    .section .text.entry, "ax"
    .globl _start
_start:
    cld
    movzbw PSP_TAIL_LENGTH, %bx
    movb $0, PSP_TAIL_TEXT(%bx)     /* the name ends at the tail's end */
    movw $PSP_TAIL_TEXT, %si
1:  lodsb                           /* pass the blanks before the name */
    cmpb $' ', %al
    je 1b
    cmpb $'\t', %al
    je 1b
    decw %si
    movw %si, %dx
    testb %al, %al
    jz fail
2:  lodsb                           /* the name ends at a blank */
    cmpb $' ', %al
    je 3f
    cmpb $'\t', %al
    je 3f
    cmpb $'\r', %al
    je 3f
    testb %al, %al
    jnz 2b
3:  movb $0, -1(%si)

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

    movw $DOS_OPEN_WRITE, %ax       /* append, or create the file */
    int $DOS_VECTOR
    jnc 4f
    movb $DOS_CREATE, %ah
    xorw %cx, %cx
    int $DOS_VECTOR
    jc fail
4:  movw %ax, %bx
    movw $DOS_SEEK_END, %ax
    xorw %cx, %cx
    xorw %dx, %dx
    int $DOS_VECTOR
    jc fail
    movw $record, %dx
    movw $RECORD_BYTES, %cx
    movb $DOS_WRITE, %ah
    int $DOS_VECTOR
    jc fail
    cmpw $RECORD_BYTES, %ax
    jne fail
    movb $DOS_CLOSE, %ah
    int $DOS_VECTOR
    jc fail
    movw $(DOS_EXIT << 8), %ax
    int $DOS_VECTOR

fail:
    movw $(DOS_EXIT << 8 | 1), %ax
    int $DOS_VECTOR

    .section .bss
record:
    .skip RECORD_BYTES
