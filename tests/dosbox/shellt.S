/*
 * SHELLT.COM: a stand-in for the sysop's command interpreter, run by the
 * door as COMSPEC when the sysop drops to DOS.
 *
 * Syntax: SHELLT
 *   Appends a line "free=NNNNNN" (CR LF) to C:\SHELLMEM.TXT, creating it
 *   when it is missing: the free conventional memory in decimal bytes,
 *   counted as the blocks of the DOS memory chain that are free or belong
 *   to SHELLT itself (its program and its environment), i.e. what a program
 *   would get in its place. Then makes C:\ the directory of drive C: and Z:
 *   the current drive, as a shell the sysop moved around in leaves them, and
 *   waits 36 BIOS timer ticks (about 2 s), so that a test's caller can send
 *   while the shell runs. Exit code 0, also when the line cannot be written.
 */
    .code16

    .set DOS_SET_DRIVE, 0x0E
    .set DOS_CHANGE_DIR, 0x3B
    .set PARAGRAPH_SHIFT, 4
    .set DRIVE_Z, 25                /* counted from A: = 0 */
    .set WAIT_TICKS, 36
    .set DIGITS, 6
    .set DECIMAL_BASE, 10

    .section .text.entry, "ax"
    .globl _start
_start:
    cld
    call free_paragraphs
    movzwl %ax, %eax
    shll $PARAGRAPH_SHIFT, %eax     /* EAX: the free bytes */
    movw $(digits + DIGITS), %di
    movl $DECIMAL_BASE, %ecx
1:  xorl %edx, %edx
    divl %ecx
    addb $'0', %dl
    decw %di
    movb %dl, (%di)
    cmpw $digits, %di
    ja 1b

    movw $line, %si
    movw $(line_end - line), %cx
    movw $file_name, %dx
    call append_record              /* its failure does not stop the rest */

    movb $DOS_CHANGE_DIR, %ah
    movw $root_name, %dx
    int $DOS_VECTOR
    movb $DOS_SET_DRIVE, %ah
    movb $DRIVE_Z, %dl
    int $DOS_VECTOR

    call ticks
    movw %ax, %bx
2:  sti
    hlt
    call ticks
    subw %bx, %ax
    cmpw $WAIT_TICKS, %ax
    jb 2b

    movw $(DOS_EXIT << 8), %ax
    int $DOS_VECTOR

/*
 * The paragraphs, in AX, of the memory blocks that are free or belong to
 * this program's PSP, summed over the DOS memory chain up to its last block
 * (or the first one that is not a chain block). Changes BX, CX, DX and ES.
 */
free_paragraphs:
    movb $DOS_LIST_OF_LISTS, %ah
    int $DOS_VECTOR
    movw %es:FIRST_MCB(%bx), %bx
    xorw %ax, %ax
    movw %cs, %cx                   /* CX: this program's PSP */
1:  movw %bx, %es                   /* ES: a memory control block */
    movw %es:MCB_OWNER, %dx
    cmpw $MCB_FREE, %dx
    je 2f
    cmpw %cx, %dx
    jne 3f
2:  addw %es:MCB_SIZE, %ax
3:  cmpb $MCB_MORE, %es:MCB_TYPE    /* the last block, or a broken chain */
    jne 4f
    addw %es:MCB_SIZE, %bx
    incw %bx
    jmp 1b
4:  ret

#include "files.inc"
#include "mcb.inc"
#include "ticks.inc"

file_name:
    .asciz "C:\\SHELLMEM.TXT"
root_name:
    .asciz "C:\\"
line:
    .ascii "free="
digits:
    .ascii "000000\r\n"
line_end:

    .section .note.GNU-stack, "", @progbits
