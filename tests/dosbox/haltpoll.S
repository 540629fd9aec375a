/*
 * HALTPOLL.COM: the reference for the idle benchmark, a program that waits
 * for a key the way a good neighbour does: it asks the BIOS whether a key
 * is waiting and, when none is, halts until the next interrupt (STI; HLT).
 * It takes the key and ends with exit code 0.
 */
    .code16

    .set KEYBOARD_VECTOR, 0x16
    .set KEYBOARD_READ, 0x00
    .set KEYBOARD_PEEK, 0x01
    .set DOS_VECTOR, 0x21
    .set DOS_EXIT_0, 0x4C00

    .section .text.entry, "ax"
    .globl _start
_start:
    movb $KEYBOARD_PEEK, %ah
    int $KEYBOARD_VECTOR
    jnz 1f
    sti
    hlt
    jmp _start
1:  movb $KEYBOARD_READ, %ah
    int $KEYBOARD_VECTOR
    movw $DOS_EXIT_0, %ax
    int $DOS_VECTOR

    .section .note.GNU-stack, "", @progbits
