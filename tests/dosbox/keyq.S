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
    .set KEY_ENTER, 0x1C0D
    .set KEY_ESCAPE, 0x011B
    .set ASCII_LIMIT, 0x80

    .section .text.entry, "ax"
    .globl _start
_start:
    cld
    movw $PSP_TAIL_TEXT, %si
    movzbw PSP_TAIL_LENGTH, %di
    addw %si, %di                   /* DI: end of the tail */
skip_blanks:
    cmpw %di, %si
    jae done
    cmpb $' ', (%si)
    jne next_key
    incw %si
    jmp skip_blanks

next_key:
    cmpw %di, %si
    jae done
    lodsb
    movw $KEY_ENTER, %cx
    cmpb $'~', %al
    je store
    movw $KEY_ESCAPE, %cx
    cmpb $'^', %al
    je store
    cmpb $'!', %al
    jne 1f
    call hex_byte
    jc bad
    movb %al, %ch
    movb $0, %cl
    jmp store
1:  cmpb $'#', %al
    jne 2f
    call hex_byte
    jc bad
2:  movb %al, %cl
    movb $0, %ch
    cmpb $ASCII_LIMIT, %al
    jae store
    movw $scan_codes, %bx
    xlat
    movb %al, %ch
store:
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

/*
 * Reads two hex digits at SI (below DI) into AL; carry set when they are
 * missing or not hex.
 */
hex_byte:
    call hex_digit
    jc 1f
    movb %al, %ah
    call hex_digit
    jc 1f
    shlb $4, %ah
    orb %ah, %al
1:  ret

hex_digit:
    cmpw %di, %si
    jae 9f
    lodsb
    subb $'0', %al
    cmpb $10, %al
    jb 8f
    orb $0x20, %al                  /* lower case */
    subb $('a' - '0'), %al
    cmpb $6, %al
    jae 9f
    addb $10, %al
8:  clc
    ret
9:  stc
    ret

full_text:
    .ascii "KEYQ: keyboard buffer full\r\n$"
bad_text:
    .ascii "KEYQ: !XX and #XX take two hex digits\r\n$"

/* US-keyboard scan codes of the characters 00h..7Fh. */
scan_codes:
    .byte 0x00, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x0E, 0x0F, 0x24, 0x25, 0x26, 0x1C, 0x31, 0x18
    .byte 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x01, 0x00, 0x00, 0x00, 0x00
    .byte 0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35
    .byte 0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35
    .byte 0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18
    .byte 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C
    .byte 0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18
    .byte 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29, 0x0E

    .section .note.GNU-stack, "", @progbits
