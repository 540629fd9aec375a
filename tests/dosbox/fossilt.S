/*
 * FOSSILT.COM: a small resident FOSSIL driver for the serial tests, so that
 * the door's way through INT 14h runs under DOSBox, which has no driver.
 *
 * Syntax: FOSSILT (no arguments). Stays resident, hooked into INT 14h, and
 * serves the driver's port 0 from COM2's UART by polling, with its FIFO on
 * and no interrupt; calls for any other port go on to the BIOS. So a door
 * whose drop file names COM1 reaches its caller on COM2 only through the
 * driver. Answers: 00h speed and framing, 01h send (waits), 02h receive
 * (waits), 03h status (line status in AH, modem status in AL), 04h
 * initialise (AX 1954h, raises DTR and RTS), 05h release (DTR as it is),
 * 06h DTR, 0Bh send without waiting (AX 1 sent, 0 not), 0Ch peek (FFFFh
 * none), 0Fh flow control (taken, not acted on) and 1Bh driver information;
 * any other function returns with nothing done. Exit code 0.
 */
    .code16

    .set UART_BASE, 0x2F8           /* COM2 */
    .set UART_DATA, 0
    .set UART_FCR, 2
    .set UART_LCR, 3
    .set UART_MCR, 4
    .set UART_LSR, 5
    .set UART_MSR, 6
    .set LCR_DLAB, 0x80
    .set FCR_ON_AND_CLEAR, 0x07
    .set MCR_DTR, 0x01
    .set MCR_DTR_RTS, 0x03
    .set LSR_DATA_READY, 0x01
    .set LSR_THR_EMPTY, 0x20
    .set MSR_ALWAYS_SET, 0x08
    .set FRAMING_MASK, 0x1F
    .set SPEED_SHIFT, 5
    .set SIGNATURE, 0x1954
    .set DRIVER_LEVEL, 0x1B05       /* highest function, revision 5 */
    .set NOTHING_WAITING, 0xFFFF
    .set SERIAL_VECTOR, 0x14
    .set DOS_VECTOR, 0x21
    .set DOS_SET_VECTOR, 0x25
    .set DOS_GET_VECTOR, 0x35
    .set DOS_KEEP, 0x31
    .set PARAGRAPH_SHIFT, 4
    .set PARAGRAPH_BYTES, 16

    .section .text.entry, "ax"
    .globl _start
_start:
    jmp main

/* ---- The resident part. */

old_int14:
    .word 0, 0                      /* offset, segment */
held:
    .word NOTHING_WAITING           /* a byte taken from the UART, not yet read */

/* The driver information of function 1Bh. */
info:
    .word info_end - info           /* its size */
    .byte 5                         /* the driver interface's version */
    .byte 1                         /* this driver's revision */
    .word ident, 0                  /* its name (segment set at install) */
    .word 16, 16, 16, 16            /* input size and free, output size and free */
    .byte 80, 25                    /* screen width and height */
    .byte 0xE3                      /* speed: 9600, 8 data bits, no parity */
info_end:
ident:
    .asciz "FOSSILT"

/* The UART's divisors by speed code. */
divisors:
    .word 6, 3, 384, 192, 96, 48, 24, 12

/* Handlers by function, 00h to 0Fh; null: nothing to do. */
handlers:
    .word set_params, send_wait, receive_wait, status, initialise, 0, set_dtr, 0
    .word 0, 0, 0, send_no_wait, peek, 0, 0, 0
    .set HANDLER_COUNT, (. - handlers) / 2
    .set DRIVER_INFO, 0x1B

int14_hook:
    testw %dx, %dx
    jz 1f
    ljmp *%cs:old_int14
1:  sti
    cld
    pushw %bx
    pushw %dx
    movw $UART_BASE, %dx
    cmpb $DRIVER_INFO, %ah
    je 3f
    cmpb $HANDLER_COUNT, %ah
    jae 2f
    movzbw %ah, %bx
    shlw $1, %bx
    movw %cs:handlers(%bx), %bx
    testw %bx, %bx
    jz 2f
    call *%bx
2:  popw %dx
    popw %bx
    iret
3:  call driver_info
    jmp 2b

/* AL: speed code and framing. Returns the status. */
set_params:
    pushw %ax
    movzbw %al, %bx
    shrw $SPEED_SHIFT, %bx
    shlw $1, %bx
    movw %cs:divisors(%bx), %bx
    andb $FRAMING_MASK, %al
    addw $UART_LCR, %dx
    pushw %ax
    orb $LCR_DLAB, %al
    outb %al, %dx
    subw $UART_LCR, %dx
    movb %bl, %al
    outb %al, %dx
    incw %dx
    movb %bh, %al
    outb %al, %dx
    addw $UART_LCR - 1, %dx
    popw %ax
    outb %al, %dx
    subw $UART_LCR, %dx
    popw %ax
    jmp status

/* AL: the byte; waits for the holding register. Returns the status. */
send_wait:
    pushw %ax
1:  addw $UART_LSR, %dx
    inb %dx, %al
    subw $UART_LSR, %dx
    testb $LSR_THR_EMPTY, %al
    jz 1b
    popw %ax
    outb %al, %dx
    jmp status

/* Waits for a received byte; returns it in AL, AH 0. */
receive_wait:
1:  call peek
    cmpw $NOTHING_WAITING, %ax
    je 1b
    movw $NOTHING_WAITING, %cs:held
    ret

/* Line status in AH (data ready also for the byte held), modem status in
 * AL. */
status:
    call peek
    addw $UART_LSR, %dx
    cmpw $NOTHING_WAITING, %ax
    inb %dx, %al
    movb %al, %ah
    je 1f
    orb $LSR_DATA_READY, %ah
1:  incw %dx
    inb %dx, %al
    orb $MSR_ALWAYS_SET, %al
    subw $UART_MSR, %dx
    ret

/* FIFO on, DTR and RTS up. */
initialise:
    addw $UART_FCR, %dx
    movb $FCR_ON_AND_CLEAR, %al
    outb %al, %dx
    addw $UART_MCR - UART_FCR, %dx
    inb %dx, %al
    orb $MCR_DTR_RTS, %al
    outb %al, %dx
    movw $SIGNATURE, %ax
    /* BX answers too: over the hook's saved BX, above the return address
     * and the saved DX */
    pushw %bp
    movw %sp, %bp
    movw $DRIVER_LEVEL, 6(%bp)
    popw %bp
    ret

/* AL bit 0: DTR on or off. */
set_dtr:
    addw $UART_MCR, %dx
    movb %al, %bl
    inb %dx, %al
    andb $~MCR_DTR, %al
    andb $MCR_DTR, %bl
    orb %bl, %al
    outb %al, %dx
    ret

/* AL: the byte. AX 1 when the holding register took it, else 0. */
send_no_wait:
    movb %al, %bl
    addw $UART_LSR, %dx
    inb %dx, %al
    subw $UART_LSR, %dx
    testb $LSR_THR_EMPTY, %al
    movw $0, %ax
    jz 1f
    movb %bl, %al
    outb %al, %dx
    movw $1, %ax
1:  ret

/* The next received byte in AX without taking it, FFFFh when none waits:
 * a byte the UART has is held until it is read. */
peek:
    movw %cs:held, %ax
    cmpw $NOTHING_WAITING, %ax
    jne 1f
    addw $UART_LSR, %dx
    inb %dx, %al
    subw $UART_LSR, %dx
    testb $LSR_DATA_READY, %al
    movw $NOTHING_WAITING, %ax
    jz 1f
    inb %dx, %al
    xorb %ah, %ah
    movw %ax, %cs:held
1:  ret

/* ES:DI the caller's buffer, CX its size: copies as much of the
 * information as fits; AX the bytes copied. */
driver_info:
    pushw %cx
    pushw %si
    pushw %di
    pushw %ds
    cmpw $info_end - info, %cx
    jbe 1f
    movw $info_end - info, %cx
1:  movw %cx, %ax
    pushw %cs
    popw %ds
    movw $info, %si
    rep movsb
    popw %ds
    popw %di
    popw %si
    popw %cx
    ret

resident_end:

/* ---- The transient part. */

main:
    movw %cs, info + 6
    movw $(DOS_GET_VECTOR << 8 | SERIAL_VECTOR), %ax
    int $DOS_VECTOR
    movw %bx, old_int14
    movw %es, old_int14 + 2
    movw $int14_hook, %dx
    movw $(DOS_SET_VECTOR << 8 | SERIAL_VECTOR), %ax
    int $DOS_VECTOR
    movw $(resident_end + PARAGRAPH_BYTES - 1), %dx
    shrw $PARAGRAPH_SHIFT, %dx
    movw $(DOS_KEEP << 8), %ax
    int $DOS_VECTOR
