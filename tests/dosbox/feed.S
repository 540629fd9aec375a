/*
 * FEED.COM: a resident key feeder for key scripts longer than the 15
 * keystrokes the BIOS keyboard buffer holds.
 *
 * Syntax: FEED FILE
 *   Reads FILE, at most 2048 bytes, as a key script:
 *   any other byte  itself, with its US-keyboard scan code (0 if none)
 *   ~               Enter (scan 1Ch, character 0Dh)
 *   ^               Escape (scan 01h, character 1Bh)
 *   !XX             extended key: scan code XX in hex, character 0
 *   #XX             the character with hex code XX and its scan code
 *                   (#0D a CR character, #20 a blank, #40 @)
 *   @XX             a pause of XX (hex) BIOS timer ticks before the next
 *                   key; pauses in a row add up, one at the end is dropped
 *   CR and LF       ignored, so that a script may have line ends
 *   Then stays resident, hooked into INT 16h, and hands the program one key
 *   each time it finds the keyboard empty: a key check (AH=01h or 11h) or
 *   key read (AH=00h or 10h) that finds no key in the BIOS buffer, with the
 *   next key's pause run out, first stores that key (INT 16h AH=05h), then
 *   goes on to the BIOS. A pause runs from the moment the key before it was
 *   handed over, or from the start of FEED for a leading pause. A check
 *   within a pause finds no key; a read waits the pause out. Keys are
 *   handed over only when a program asks for one, so that the DOS shell
 *   running the lines of a batch file takes none.
 * Syntax: FEED /U
 *   Takes the resident feeder out: puts the old INT 16h vector back and
 *   frees its memory. When a later program hooked INT 16h, it stays
 *   resident with its keys used up, passing every call on (exit code 1).
 *
 * Exit code 0 on success; 1 when the file is missing, cannot be read or is
 * over 2048 bytes, the script is bad (an XX that is not two hex digits),
 * FEED is already resident, or (with /U) none is resident.
 */
    .code16

    .set PARAGRAPH_SHIFT, 4
    .set PARAGRAPH_BYTES, 16
    .set KEYBOARD_VECTOR, 0x16
    .set KEYBOARD_STORE, 0x05
    .set KEYBOARD_READ, 0x00
    .set KEYBOARD_CHECK, 0x01
    .set KEYBOARD_READ_EXTENDED, 0x10
    .set KEYBOARD_CHECK_EXTENDED, 0x11
    .set READ_TO_CHECK_BIT, 0x01    /* a read's function | 1: its check */
    .set MAX_SCRIPT_BYTES, 2048
    .set ENTRY_KEY, 0               /* scan code and character */
    .set ENTRY_PAUSE, 2             /* ticks before the key */
    .set ENTRY_BYTES, 4
    .set MAX_ENTRIES, MAX_SCRIPT_BYTES  /* a key takes at least one byte */
    .set CR, 0x0D
    .set LF, 0x0A
    .set DOS_OPEN_READ, 0x3D00
    .set DOS_READ, 0x3F
    .set DOS_KEEP, 0x31
    .set DOS_FREE, 0x49
    .set EXIT_DONE, 0

    .section .text.entry, "ax"
    .globl _start
_start:
    jmp main

/* ---- The resident part: kept from the PSP up to the end of the table. */

signature:
    .ascii "FEED resident key table"
    .set SIGNATURE_BYTES, . - signature
    .balign 2
old_int16:
    .word 0, 0                      /* offset, segment */
next_entry:
    .word table
table_end:
    .word table                     /* the table is empty until installed */
pause_start:
    .word 0                         /* tick count when the pause began */
busy:
    .byte 0

/*
 * The INT 16h hook. A key check or read first lets feed_key hand over the
 * next key when the buffer is empty; then the call, as every other one,
 * goes on to the old handler, whose answer the caller gets as it is.
 */
int16_hook:
    cmpb $KEYBOARD_CHECK, %ah
    je 1f
    cmpb $KEYBOARD_CHECK_EXTENDED, %ah
    je 1f
    cmpb $KEYBOARD_READ, %ah
    je 1f
    cmpb $KEYBOARD_READ_EXTENDED, %ah
    jne 2f
1:  call feed_key
2:  ljmp *%cs:old_int16

/*
 * Stores the next key of the table through the old handler (not through
 * INT 16h, which is this hook) when the old handler's check (the function
 * in AH with bit 0 set) finds no key waiting and the key's pause has run
 * out. For a read (bit 0 of AH clear) it waits out the pause, halting until
 * the next interrupt, as long as no key arrives. Does nothing when entered
 * again from inside itself (an interrupt handler asking for a key while it
 * waits). Changes no register, not even the flags.
 */
feed_key:
    pushf
    cli
    cmpb $0, %cs:busy
    jne 9f
    movb $1, %cs:busy
    pushw %ax
    pushw %cx
    pushw %dx
    pushw %si
    pushw %ds
    pushw %cs
    popw %ds
    movb %ah, %dl                   /* DL: the function asked for */
    movb %ah, %dh
    orb $READ_TO_CHECK_BIT, %dh     /* DH: its check */
1:  movw next_entry, %si
    cmpw table_end, %si
    jae 8f                          /* the keys are used up */
    movb %dh, %ah
    pushf
    lcall *old_int16
    jnz 8f                          /* a key is waiting */
    call ticks
    subw pause_start, %ax
    cmpw ENTRY_PAUSE(%si), %ax
    jae 2f
    testb $READ_TO_CHECK_BIT, %dl
    jnz 8f                          /* a check does not wait */
    sti
    hlt
    cli
    jmp 1b
2:  movw ENTRY_KEY(%si), %cx
    addw $ENTRY_BYTES, %si
    movw %si, next_entry
    movb $KEYBOARD_STORE, %ah
    pushf
    lcall *old_int16
    call ticks
    movw %ax, pause_start
8:  popw %ds
    popw %si
    popw %dx
    popw %cx
    popw %ax
    movb $0, %cs:busy
9:  popf
    ret

#include "ticks.inc"

/*
 * Moves the table (CX words at SI) to its place after the resident code,
 * over the transient part, and stays resident with DX paragraphs. It is
 * here, not in the transient part, because the move overwrites that.
 */
move_table_and_stay:
    cli
    movw $table, %di
    rep movsw
    movw %di, table_end
    call ticks                      /* a leading pause starts now */
    movw %ax, pause_start
    sti
    movw $(DOS_KEEP << 8 | EXIT_DONE), %ax
    int $DOS_VECTOR

    .balign 2
table:

/* ---- The transient part. */

main:
    cld
    movb $'u', %al
    call read_command_tail          /* BP: the resident FEED, or 0 */
    je unload

/* FEED FILE: the script into the table, the hook in, and stay. */
install:
    movw $already_text, %dx
    testw %bp, %bp
    jnz fail
    call file_name_argument
    jc no_name
    movw $DOS_OPEN_READ, %ax
    int $DOS_VECTOR
    movw $read_text, %dx
    jc fail
    movw %ax, %bx
    movb $DOS_READ, %ah
    movw $(MAX_SCRIPT_BYTES + 1), %cx   /* one more tells a longer file */
    movw $script, %dx
    int $DOS_VECTOR
    pushf
    pushw %ax
    movb $DOS_CLOSE, %ah
    int $DOS_VECTOR
    popw %cx                        /* CX: the bytes read */
    popf
    movw $read_text, %dx
    jc fail
    movw $long_text, %dx
    cmpw $MAX_SCRIPT_BYTES, %cx
    ja fail

    movw $script, %si
    movw %si, %di
    addw %cx, %di                   /* DI: end of the script */
    movw $entries, %bx
    xorw %bp, %bp                   /* BP: the pause before the next key */
2:  cmpw %di, %si
    jae 5f
    movb (%si), %al
    cmpb $CR, %al
    je 3f
    cmpb $LF, %al
    je 3f
    cmpb $'@', %al
    jne 4f
    incw %si
    call hex_byte
    movw $bad_text, %dx
    jc fail
    movb $0, %ah
    addw %ax, %bp
    jmp 2b
3:  incw %si
    jmp 2b
4:  call read_key
    movw $bad_text, %dx
    jc fail
    movw %cx, ENTRY_KEY(%bx)
    movw %bp, ENTRY_PAUSE(%bx)
    xorw %bp, %bp
    addw $ENTRY_BYTES, %bx
    jmp 2b

5:  movw %bx, %cx
    subw $entries, %cx              /* CX: the table's bytes */
    call hook_keyboard
    pushw %ds
    popw %es
    movw $(table + PARAGRAPH_BYTES - 1), %dx
    addw %cx, %dx
    shrw $PARAGRAPH_SHIFT, %dx
    shrw $1, %cx
    movw $entries, %si
    jmp move_table_and_stay

/* FEED /U: the resident feeder out. */
unload:
    movw $absent_text, %dx
    testw %bp, %bp
    jz fail
    call remove_resident
    movw $hooked_text, %dx
    jc fail
    movw $(DOS_EXIT << 8 | EXIT_DONE), %ax
    int $DOS_VECTOR

no_name:
    movw $usage_text, %dx
    jmp fail

/*
 * Takes the resident FEED at BP out: puts the old INT 16h vector back and
 * frees its block (its environment was freed at install). When the vector
 * no longer points to its hook, uses its keys up and leaves it in place:
 * carry set.
 */
remove_resident:
    call free_resident
    jnc 1f
    cli
    movw %es:table_end, %ax
    movw %ax, %es:next_entry
    sti
    stc
1:  ret

#include "files.inc"
#include "keys.inc"
#include "resident.inc"

already_text:
    .ascii "FEED: already resident\r\n$"
usage_text:
    .ascii "FEED: name a key script file, or /U\r\n$"
read_text:
    .ascii "FEED: the file cannot be read\r\n$"
long_text:
    .ascii "FEED: the script is over 2048 bytes\r\n$"
bad_text:
    .ascii "FEED: !XX, #XX and @XX take two hex digits\r\n$"
absent_text:
    .ascii "FEED: not resident\r\n$"
hooked_text:
    .ascii "FEED: stays resident: INT 16h was hooked after it\r\n$"

    .section .bss
script:
    .skip MAX_SCRIPT_BYTES + 1
    .balign 2
entries:
    .skip ENTRY_BYTES * MAX_ENTRIES

    .section .note.GNU-stack, "", @progbits
