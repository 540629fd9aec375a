/*
 * UARTLOG.COM: appends the state that the door left in the four serial
 * ports' UARTs to a file, for the tests to read after a door run: per port
 * COM1 to COM4 (bases 3F8h, 2F8h, 3E8h, 2E8h) the divisor latch low and
 * high byte, the interrupt enable, line control and modem control
 * registers, 5 bytes each, 20 bytes in all. The line control register is
 * put back as found.
 *
 * Syntax: UARTLOG FILE
 * Exit code 0; 1 when no file is named or it cannot be opened or written.
 */
    .code16

    .set PORTS, 4
    .set REGISTERS_PER_PORT, 5
    .set RECORD_BYTES, PORTS * REGISTERS_PER_PORT
    .set UART_DLL, 0                /* DLAB 1 */
    .set UART_DLM, 1                /* DLAB 1 */
    .set UART_IER, 1                /* DLAB 0 */
    .set UART_LCR, 3
    .set UART_MCR, 4
    .set LCR_DLAB, 0x80

    .section .text.entry, "ax"
    .globl _start
_start:
    cld
    call file_name_argument
    jc exit_failed

    /* The record, taken with interrupts off so that it is one moment. */
    pushw %dx
    cli
    movw $record, %di
    movw $bases, %si
    movw $PORTS, %cx
5:  lodsw                           /* the port's base */
    movw %ax, %bx
    leaw UART_LCR(%bx), %dx
    inb %dx, %al
    movb %al, %ah                   /* the line control as found */
    orb $LCR_DLAB, %al
    outb %al, %dx
    movw %bx, %dx                   /* UART_DLL */
    inb %dx, %al
    stosb
    incw %dx                        /* UART_DLM */
    inb %dx, %al
    stosb
    leaw UART_LCR(%bx), %dx
    movb %ah, %al
    outb %al, %dx
    leaw UART_IER(%bx), %dx
    inb %dx, %al
    stosb
    movb %ah, %al                   /* UART_LCR */
    stosb
    leaw UART_MCR(%bx), %dx
    inb %dx, %al
    stosb
    loop 5b
    sti
    popw %dx

    movw $record, %si
    movw $RECORD_BYTES, %cx
    jmp append_and_exit

#include "files.inc"

bases:
    .word 0x3F8, 0x2F8, 0x3E8, 0x2E8

    .section .bss
record:
    .skip RECORD_BYTES
