/*
 * SNAP.COM: a copy of the text screen taken while a program waits for a
 * key, for tests that must read what it shows before it ends.
 *
 * Syntax: SNAP keys
 *   Stays resident, hooked into INT 16h. The first key check (AH=01h or
 *   11h) or key read (AH=00h or 10h) that finds no key waiting copies the
 *   80x25 text screen of page 0 (segment B000h in video mode 7, else B800h)
 *   and the cursor position, then stores the keys in the BIOS keyboard
 *   buffer; that check still answers "no key", the next one finds them, and
 *   that read returns the first of them. The keys are written as for
 *   KEYQ.COM (~ Enter, ^ Escape, !XX, #XX; see keys.inc), at most 15; keys
 *   that begin with /W alone are written #2FW.
 * Syntax: SNAP /W FILE
 *   Writes the resident copy to FILE: the 4000 bytes of the screen
 *   (character, attribute) and the cursor column and row, a byte each,
 *   counted from 0. Then unhooks INT 16h and frees the resident block.
 *
 * Exit code 0 on success; 1 when the keys are bad or too many, SNAP is
 * already resident, none is resident, no copy was taken (nothing is
 * written) or FILE cannot be written; 2 when FILE is written but SNAP stays
 * resident, passing every call on, because a later program hooked INT 16h.
 */
    .code16

    .set PARAGRAPH_SHIFT, 4
    .set PARAGRAPH_BYTES, 16
    .set KEYBOARD_READ, 0x00
    .set KEYBOARD_CHECK, 0x01
    .set KEYBOARD_STORE, 0x05
    .set KEYBOARD_READ_EXTENDED, 0x10
    .set KEYBOARD_CHECK_EXTENDED, 0x11
    .set READ_TO_CHECK, KEYBOARD_CHECK - KEYBOARD_READ
    .set BIOS_DATA_SEGMENT, 0x40
    .set BIOS_VIDEO_MODE, 0x49
    .set BIOS_CURSOR_PAGE0, 0x50
    .set MONO_MODE, 7
    .set MONO_SEGMENT, 0xB000
    .set COLOUR_SEGMENT, 0xB800
    .set SCREEN_BYTES, 4000
    .set CURSOR_BYTES, 2
    .set SNAPSHOT_BYTES, SCREEN_BYTES + CURSOR_BYTES
    .set MAX_KEYS, 15
    .set KEY_BYTES, 2               /* scan code and character */
    /* The hook's stack frame, from BP: BP, the answer's flags, IP, CS and
       the caller's flags. */
    .set FRAME_ANSWER_FLAGS, 2
    .set FRAME_CALLER_FLAGS, 8
    .set FLAGS_BYTES, 2
    .set DOS_KEEP, 0x31
    /* The hook's states: it acts only while armed. */
    .set STATE_ARMED, 0
    .set STATE_SPENT, 1             /* armed no more, the copy not complete */
    .set STATE_TAKEN, 2             /* the copy is complete */
    .set EXIT_DONE, 0
    .set EXIT_STILL_RESIDENT, 2

    .section .text.entry, "ax"
    .globl _start
_start:
    jmp main

/* ---- The resident part: kept from the PSP up to the end of the copy. */

signature:
    .ascii "SNAP resident copy"
    .set SIGNATURE_BYTES, . - signature
    .balign 2
old_int16:
    .word 0, 0                      /* offset, segment */
keys_end:
    .word keys
keys:
    .skip KEY_BYTES * MAX_KEYS
state:
    .byte STATE_ARMED

/*
 * The INT 16h hook. A key check is passed on to the old handler first; when
 * it finds no key and the hook is armed, the hook disarms itself (so that it
 * never runs twice, nor again from inside itself), copies the screen and
 * stores the keys. The caller gets AX and the status flags (SF ZF AF PF CF)
 * of the old handler's answer, with its own IF, DF and TF. A key read while
 * armed first asks the old handler the matching check, and the same is done
 * when it finds no key; the read itself then goes on to the old handler, as
 * every other call does.
 */
int16_hook:
    cmpb $KEYBOARD_CHECK, %ah
    je 1f
    cmpb $KEYBOARD_CHECK_EXTENDED, %ah
    je 1f
    cmpb $KEYBOARD_READ, %ah
    je 3f
    cmpb $KEYBOARD_READ_EXTENDED, %ah
    je 3f
4:  ljmp *%cs:old_int16
1:  pushf
    lcall *%cs:old_int16
    pushf                           /* the answer's flags */
    jnz 2f                          /* a key is waiting */
    call snap_once
2:  pushw %bp
    movw %sp, %bp
    pushw %ax
    movb FRAME_ANSWER_FLAGS(%bp), %al   /* the answer's status flags */
    movb %al, FRAME_CALLER_FLAGS(%bp)   /* over those of the caller's image */
    popw %ax
    popw %bp
    addw $FLAGS_BYTES, %sp          /* the answer's flags; IRET sets them */
    iret

3:  cmpb $STATE_ARMED, %cs:state
    jne 4b
    pushw %ax
    addb $READ_TO_CHECK, %ah
    pushf
    lcall *%cs:old_int16
    popw %ax
    jnz 4b                          /* a key is waiting */
    call snap_once
    jmp 4b

/*
 * When armed: disarms, copies the screen and the cursor position to the
 * buffer, then stores the keys through the old handler (not through INT 16h,
 * which is this hook). Reads the mode and the cursor in the BIOS data area
 * rather than asking INT 10h from inside INT 16h. Changes no register but
 * the flags, and leaves interrupts off.
 */
snap_once:
    cli
    cmpb $STATE_ARMED, %cs:state
    je 5f
    ret
5:  movb $STATE_SPENT, %cs:state
    pushw %ax
    pushw %cx
    pushw %si
    pushw %di
    pushw %ds
    pushw %es
    cld
    movw $BIOS_DATA_SEGMENT, %ax
    movw %ax, %ds
    movw $COLOUR_SEGMENT, %ax
    cmpb $MONO_MODE, BIOS_VIDEO_MODE
    jne 1f
    movw $MONO_SEGMENT, %ax
1:  pushw BIOS_CURSOR_PAGE0         /* column, row */
    movw %ax, %ds
    pushw %cs
    popw %es
    xorw %si, %si
    movw $snapshot, %di
    movw $(SCREEN_BYTES / 2), %cx
    rep movsw
    popw %ax
    stosw
    pushw %cs
    popw %ds
    movw $keys, %si
2:  cmpw keys_end, %si
    jae 3f
    lodsw
    movw %ax, %cx
    movb $KEYBOARD_STORE, %ah
    pushf
    lcall *old_int16
    jmp 2b
3:  popw %es
    popw %ds
    popw %di
    popw %si
    popw %cx
    popw %ax
    movb $STATE_TAKEN, %cs:state
    ret

/*
 * The copy overlays the code below: that is needed only until the program
 * stays resident, and the copy is taken later.
 */
    .balign 2
snapshot:

/* ---- The transient part. */

main:
    cld
    movb $'w', %al
    call read_command_tail          /* BP: the resident SNAP, or 0 */
    je write_copy

/* SNAP keys: the keys into the resident part, the hook in, and stay. */
install:
    movw $already_text, %dx
    testw %bp, %bp
    jnz fail
    movw $keys, %bx
1:  cmpw %di, %si
    jae 2f
    movw $many_text, %dx
    cmpw $(keys + KEY_BYTES * MAX_KEYS), %bx
    jae fail
    call read_key
    movw $bad_text, %dx
    jc fail
    movw %cx, (%bx)
    addw $KEY_BYTES, %bx
    jmp 1b
2:  movw %bx, keys_end
    call hook_keyboard
    movw $(snapshot + SNAPSHOT_BYTES + PARAGRAPH_BYTES - 1), %dx
    shrw $PARAGRAPH_SHIFT, %dx
    movw $(DOS_KEEP << 8 | EXIT_DONE), %ax
    int $DOS_VECTOR

/* SNAP /W FILE: the copy into FILE, then the resident SNAP out. */
write_copy:
    addw $SWITCH_BYTES, %si
    call skip_blanks
    movw %si, %dx                   /* DX: the name, up to a blank or the end */
1:  cmpw %di, %si
    jae 2f
    cmpb $' ', (%si)
    je 2f
    cmpb $'\t', (%si)
    je 2f
    incw %si
    jmp 1b
2:  movb $0, (%si)
    cmpw %dx, %si
    movw $name_text, %ax
    je 9f
    movw $absent_text, %ax
    testw %bp, %bp
    jz 9f

    movw %bp, %es
    movw $none_text, %ax
    cmpb $STATE_TAKEN, %es:state
    jne 8f
    movb $DOS_CREATE, %ah
    xorw %cx, %cx
    int $DOS_VECTOR
    movw %ax, %bx
    movw $write_text, %ax
    jc 8f
    pushw %ds
    movw %bp, %ds
    movw $snapshot, %dx
    movw $SNAPSHOT_BYTES, %cx
    movb $DOS_WRITE, %ah
    int $DOS_VECTOR
    popw %ds
    jc 4f
    cmpw $SNAPSHOT_BYTES, %ax
    jne 4f
    movb $DOS_CLOSE, %ah
    int $DOS_VECTOR
    jc 5f
    xorw %ax, %ax                   /* written */
    jmp 8f
4:  movb $DOS_CLOSE, %ah
    int $DOS_VECTOR
5:  movw $write_text, %ax

8:  pushw %ax                       /* 0, or the failure's message */
    call remove_resident
    popw %dx
    jc 7f
    testw %dx, %dx
    jnz fail
    movw $(DOS_EXIT << 8 | EXIT_DONE), %ax
    int $DOS_VECTOR
7:  testw %dx, %dx
    jnz fail
    movw $hooked_text, %dx
    movb $DOS_PRINT, %ah
    int $DOS_VECTOR
    movw $(DOS_EXIT << 8 | EXIT_STILL_RESIDENT), %ax
    int $DOS_VECTOR
9:  movw %ax, %dx
    jmp fail

/*
 * Takes the resident SNAP at BP out: puts the old INT 16h vector back and
 * frees its block (its environment was freed at install). When the vector
 * no longer points to its hook, disarms it and leaves it in place: carry
 * set.
 */
remove_resident:
    call free_resident
    jnc 2f
    cmpb $STATE_ARMED, %es:state
    jne 1f
    movb $STATE_SPENT, %es:state
1:  stc
2:  ret

#include "files.inc"
#include "keys.inc"
#include "resident.inc"

already_text:
    .ascii "SNAP: already resident\r\n$"
many_text:
    .ascii "SNAP: at most 15 keys\r\n$"
bad_text:
    .ascii "SNAP: !XX and #XX take two hex digits\r\n$"
name_text:
    .ascii "SNAP: /W needs a file name\r\n$"
absent_text:
    .ascii "SNAP: not resident\r\n$"
none_text:
    .ascii "SNAP: no copy was taken\r\n$"
write_text:
    .ascii "SNAP: the file cannot be written\r\n$"
hooked_text:
    .ascii "SNAP: stays resident: INT 16h was hooked after it\r\n$"

    .section .note.GNU-stack, "", @progbits
