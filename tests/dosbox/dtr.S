/*
 * DTR.COM: what a BBS does to its modem between two callers, for the
 * serial tests: drops DTR and RTS on a COM port, waits two timer ticks,
 * raises them again and waits two more ticks.
 *
 * Syntax: DTR N, N the port 1..4 (1 when the tail names none). Exit code 0.
 */
    .code16

    .set PSP_TAIL_LENGTH, 0x80
    .set PSP_TAIL_TEXT, 0x81
    .set UART_MCR, 4
    .set MCR_DTR_RTS, 0x03
    .set BIOS_DATA, 0x40
    .set BIOS_TICKS, 0x6C
    .set DOS_VECTOR, 0x21
    .set DOS_EXIT_0, 0x4C00

    .section .text.entry, "ax"
    .globl _start
_start:
    cld
    sti
    xorw %bx, %bx                   /* port index, COM1 unless named */
    movzbw PSP_TAIL_LENGTH, %cx
    movw $PSP_TAIL_TEXT, %si
    jcxz 2f
1:  lodsb
    subb $'1', %al
    cmpb $3, %al
    ja 3f
    movb %al, %bl
    jmp 2f
3:  loop 1b
2:  shlw $1, %bx
    movw bases(%bx), %dx
    addw $UART_MCR, %dx
    xorb %al, %al
    outb %al, %dx
    call wait_two_ticks
    movb $MCR_DTR_RTS, %al
    outb %al, %dx
    call wait_two_ticks
    movw $DOS_EXIT_0, %ax
    int $DOS_VECTOR

/* Waits until the BIOS tick count has changed twice. */
wait_two_ticks:
    pushw %es
    movw $BIOS_DATA, %ax
    movw %ax, %es
    movw $2, %cx
4:  movw %es:BIOS_TICKS, %ax
5:  cmpw %es:BIOS_TICKS, %ax
    je 5b
    loop 4b
    popw %es
    ret

bases:
    .word 0x3F8, 0x2F8, 0x3E8, 0x2E8
