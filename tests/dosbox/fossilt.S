/*
 * FOSSILT.COM: a small resident FOSSIL driver for the serial tests, so that
 * the door's way through INT 14h runs under DOSBox, which has no driver.
 *
 * Syntax: FOSSILT (no arguments). Stays resident, hooked into INT 14h and
 * COM2's interrupt (IRQ 3), and serves the driver's port 0 from COM2's UART
 * (a null modem or DOSBox's emulated modem), with its FIFO on; calls for
 * any other port go on to the BIOS. So a door whose drop file names COM1
 * reaches its caller on COM2 only through the driver. From initialisation
 * to release the UART's received-data interrupt moves every byte into a
 * receive ring of 1023 bytes, so that what the caller sends while nobody
 * calls the driver (the sysop's DOS shell, a long send) is kept: polling
 * at each timer tick is too seldom, as a null modem discards what the full
 * UART has not taken within its receive delay. When the ring is full the
 * bytes wait in the UART; the driver's calls take them as room comes.
 * Answers: 00h speed and framing, 01h send (waits), 02h receive (waits),
 * 03h status (line status in AH, modem status in AL), 04h initialise (AX
 * 1954h, raises DTR and RTS, empties the ring), 05h release (the
 * interrupt off, DTR as it is), 06h DTR, 0Bh send without waiting (AX 1
 * sent, 0 not), 0Ch peek (FFFFh none), 0Fh flow control (taken, not acted
 * on) and 1Bh driver information; any other function returns with nothing
 * done. Exit code 0.
 */
    .code16

    .set UART_BASE, 0x2F8           /* COM2 */
    .set UART_DATA, 0
    .set UART_IER, 1
    .set UART_FCR, 2
    .set UART_LCR, 3
    .set UART_MCR, 4
    .set UART_LSR, 5
    .set UART_MSR, 6
    .set LCR_DLAB, 0x80
    .set FCR_ON_AND_CLEAR, 0x07
    .set MCR_DTR, 0x01
    .set MCR_DTR_RTS_OUT2, 0x0B     /* OUT2 gates the interrupt onto the bus */
    .set IER_RX_DATA, 0x01
    .set LSR_DATA_READY, 0x01
    .set LSR_THR_EMPTY, 0x20
    .set MSR_ALWAYS_SET, 0x08
    .set FRAMING_MASK, 0x1F
    .set SPEED_SHIFT, 5
    .set SIGNATURE, 0x1954
    .set DRIVER_LEVEL, 0x1B05       /* highest function, revision 5 */
    .set NOTHING_WAITING, 0xFFFF
    .set RING_SIZE, 1024            /* a power of two; one slot stays free */
    .set RING_MASK, RING_SIZE - 1
    .set SERIAL_VECTOR, 0x14
    .set IRQ_VECTOR, 0x0B           /* IRQ 3 */
    .set IRQ_BIT, 0x08
    .set PIC_COMMAND, 0x20
    .set PIC_MASK, 0x21
    .set PIC_EOI, 0x20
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
/* The receive ring: the drain alone writes ring_tail, with interrupts off,
 * and the calls for the port alone write ring_head. */
ring_head:
    .word 0
ring_tail:
    .word 0

/* The driver information of function 1Bh. */
info:
    .word info_end - info           /* its size */
    .byte 5                         /* the driver interface's version */
    .byte 1                         /* this driver's revision */
    .word ident, 0                  /* its name (segment set at install) */
    .word RING_SIZE - 1, RING_SIZE - 1  /* input size and free (when empty) */
    .word 16, 16                    /* output size and free: the UART's FIFO */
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
    .word set_params, send_wait, receive_wait, status
    .word initialise, release, set_dtr, 0
    .word 0, 0, 0, send_no_wait
    .word peek, 0, 0, 0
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

/* AL: speed code and framing. Returns the status. Interrupts are off
 * while the divisor latch is open, as the receive interrupt would read the
 * latch for the received byte. */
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
    cli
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
    sti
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

/* Waits for a received byte; returns it in AL, AH 0, and takes it from
 * the ring. */
receive_wait:
1:  call peek
    cmpw $NOTHING_WAITING, %ax
    je 1b
    movw %cs:ring_head, %bx
    incw %bx
    andw $RING_MASK, %bx
    movw %bx, %cs:ring_head
    ret

/* Line status in AH (data ready for a byte in the ring), modem status in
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

/* FIFO on, DTR, RTS and OUT2 up, the ring emptied, and the received-data
 * interrupt on and unmasked. */
initialise:
    addw $UART_FCR, %dx
    movb $FCR_ON_AND_CLEAR, %al
    outb %al, %dx
    addw $UART_MCR - UART_FCR, %dx
    inb %dx, %al
    orb $MCR_DTR_RTS_OUT2, %al
    outb %al, %dx
    subw $UART_MCR, %dx
    cli
    movw %cs:ring_tail, %ax
    movw %ax, %cs:ring_head
    movb $IER_RX_DATA, %al
    call set_interrupt
    inb $PIC_MASK, %al
    andb $~IRQ_BIT, %al
    outb %al, $PIC_MASK
    sti
    movw $SIGNATURE, %ax
    /* BX answers too: over the hook's saved BX, above the return address
     * and the saved DX */
    pushw %bp
    movw %sp, %bp
    movw $DRIVER_LEVEL, 6(%bp)
    popw %bp
    ret

/* The interrupt off; DTR stays as it is. */
release:
    xorb %al, %al

/* AL to the interrupt enable register. */
set_interrupt:
    addw $UART_IER, %dx
    outb %al, %dx
    subw $UART_IER, %dx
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

/* The next received byte in AX without taking it, FFFFh when none waits,
 * after the UART's bytes went into the ring. */
peek:
    call drain
    movw %cs:ring_head, %bx
    movw $NOTHING_WAITING, %ax
    cmpw %cs:ring_tail, %bx
    je 1f
    movzbw %cs:ring(%bx), %ax
1:  ret

/* DX the UART's base: moves its received bytes into the ring while there
 * is room, with interrupts off, as the interrupt drains too. Keeps AX
 * and BX. */
drain:
    pushf
    pushw %ax
    pushw %bx
    cli
    addw $UART_LSR, %dx
1:  inb %dx, %al
    testb $LSR_DATA_READY, %al
    jz 2f
    movw %cs:ring_tail, %bx
    incw %bx
    andw $RING_MASK, %bx
    cmpw %cs:ring_head, %bx
    je 2f
    subw $UART_LSR, %dx
    inb %dx, %al
    addw $UART_LSR, %dx
    xchgw %bx, %cs:ring_tail
    movb %al, %cs:ring(%bx)
    jmp 1b
2:  subw $UART_LSR, %dx
    popw %bx
    popw %ax
    popf
    ret

/* COM2's interrupt: the UART's bytes into the ring, then the end of the
 * interrupt. */
irq_hook:
    pushw %ax
    pushw %dx
    movw $UART_BASE, %dx
    call drain
    movb $PIC_EOI, %al
    outb %al, $PIC_COMMAND
    popw %dx
    popw %ax
    iret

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

ring:
    .space RING_SIZE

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
    movw $irq_hook, %dx
    movw $(DOS_SET_VECTOR << 8 | IRQ_VECTOR), %ax
    int $DOS_VECTOR
    movw $(resident_end + PARAGRAPH_BYTES - 1), %dx
    shrw $PARAGRAPH_SHIFT, %dx
    movw $(DOS_KEEP << 8), %ax
    int $DOS_VECTOR
