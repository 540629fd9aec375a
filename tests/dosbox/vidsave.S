/*
 * VIDSAVE.COM: writes the 4000 bytes of the 80x25 text screen (page 0,
 * character and attribute of every cell) to a file.
 *
 * Syntax: VIDSAVE FILE
 * The screen is at segment B000h in video mode 7, else at B800h. Exit code
 * 0; 1 when no file is named or it cannot be created or written.
 */
    .code16

    .set VIDEO_VECTOR, 0x10
    .set VIDEO_GET_MODE, 0x0F
    .set VIDEO_MODE_MASK, 0x7F
    .set MONO_MODE, 7
    .set MONO_SEGMENT, 0xB000
    .set COLOUR_SEGMENT, 0xB800
    .set SCREEN_BYTES, 4000

    .section .text.entry, "ax"
    .globl _start
_start:
    cld
    call file_name_argument
    jc exit_failed

    movb $VIDEO_GET_MODE, %ah
    int $VIDEO_VECTOR
    andb $VIDEO_MODE_MASK, %al
    movw $COLOUR_SEGMENT, %bp
    cmpb $MONO_MODE, %al
    jne 4f
    movw $MONO_SEGMENT, %bp
4:
    movb $DOS_CREATE, %ah
    xorw %cx, %cx
    int $DOS_VECTOR
    jc exit_failed
    movw %ax, %bx

    pushw %ds
    movw %bp, %ds
    xorw %dx, %dx
    movw $SCREEN_BYTES, %cx
    movb $DOS_WRITE, %ah
    int $DOS_VECTOR
    popw %ds
    jc exit_failed
    cmpw $SCREEN_BYTES, %ax
    jne exit_failed

    movb $DOS_CLOSE, %ah
    int $DOS_VECTOR
    jc exit_failed
    jmp exit_done

#include "files.inc"

    .section .note.GNU-stack, "", @progbits
