/*
 * KEYQ.COM: stores keystrokes in the BIOS keyboard buffer (INT 16h AH=05h,
 * CH scan code, CL character) for the program that runs next.
 *
 * Syntax: KEYQ keys
 *   any other byte  itself, with its US-keyboard scan code (0 if none)
 *   ~               Enter (scan 1Ch, character 0Dh)
 *   ^               Escape (scan 01h, character 1Bh)
 *   !XX             extended key: scan code XX in hex, character 0
 *                   (F6 !40, F7 !41, F9 !43, F10 !44, Home !47, Alt+D !20)
 *   #XX             the character with hex code XX and its scan code
 *                   (#08 Backspace, #03 Ctrl-C, #20 a leading blank, #7C |)
 * Blanks before the first key are not keys. The BIOS buffer holds 15
 * keystrokes. Exit code 0; 1 when the buffer is full or an XX is not two
 * hex digits.
 */
    .code16

    .set PSP_TAIL_LENGTH, 0x80
    .set PSP_TAIL_TEXT, 0x81
    .set KEYBOARD_VECTOR, 0x16
    .set KEYBOARD_STORE, 0x05
    .set DOS_VECTOR, 0x21
    .set DOS_PRINT, 0x09
    .set DOS_EXIT, 0x4C

    .section .text.entry, "ax"
    .globl _start
_start:
    cld
    movw $PSP_TAIL_TEXT, %si
    movzbw PSP_TAIL_LENGTH, %di
    addw %si, %di                   /* DI: end of the tail */
    call skip_blanks

next_key:
    cmpw %di, %si
    jae done
    call read_key
    jc bad
    movb $KEYBOARD_STORE, %ah
    int $KEYBOARD_VECTOR
    testb %al, %al
    jnz full
    jmp next_key

done:
    movw $(DOS_EXIT << 8 | 0), %ax
    int $DOS_VECTOR

full:
    movw $full_text, %dx
    jmp fail
bad:
    movw $bad_text, %dx
fail:
    movb $DOS_PRINT, %ah
    int $DOS_VECTOR
    movw $(DOS_EXIT << 8 | 1), %ax
    int $DOS_VECTOR

#include "keys.inc"

full_text:
    .ascii "KEYQ: keyboard buffer full\r\n$"
bad_text:
    .ascii "KEYQ: !XX and #XX take two hex digits\r\n$"

    .section .note.GNU-stack, "", @progbits
