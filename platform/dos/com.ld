/*
 * KESTOR.COM: a flat MS-DOS .COM image. DOS loads the file at offset 100h of
 * one 64 KB segment, right after the program segment prefix, with
 * CS = DS = ES = SS. Code, data, zeroed data and both stacks share that
 * segment; only the sections up to the end of .data are in the file.
 */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The main stack and the private stack of the interrupt handler thunks.
 * The deepest path (a DOS shell opened from a chat on the denial screen)
 * takes under 3 KB of the main stack; the rest is for BIOS calls and the
 * hardware interrupts that arrive on it. Both stay resident while a DOS
 * shell runs, so they are no larger than that. */
STACK_SIZE = 4096;
ISR_STACK_SIZE = 512;
/* The chat's and the shell's saved screens, 4000 bytes each. */
SCREEN_SAVE_BYTES = 8000;

SECTIONS
{
    . = 0x100;

    .text : {
        KEEP(*(.text.entry))
        *(.text.unlikely .text.unlikely.*)
        *(.text.startup .text.startup.*)
        EXCLUDE_FILE(*dropfiles/*.obj *run/config.cpp.obj) *(.text .text.*)
    }

    .rodata : {
        *(.rodata .rodata.*)
    }

    .data : {
        *(.data .data.*)
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*) SORT_BY_INIT_PRIORITY(.ctors.*)))
        KEEP(*(.init_array .ctors))
        __init_array_end = .;
    }

    /* The code that only start-up runs (the configuration file and the
     * drop-file readers), laid where the chat's and the shell's saved
     * screens go once start-up is over: it is in the file, and its memory
     * is the screens' afterwards, so that it costs the resident door
     * nothing. tests/e2e/test_dos_image.py checks that nothing after
     * start-up calls it. */
    __screen_save_area = .;
    .startonly : {
        *dropfiles/*.obj(.text .text.*)
        *run/config.cpp.obj(.text .text.*)
    }
    __startonly_end = .;
    . = MAX(., __screen_save_area + SCREEN_SAVE_BYTES);

    /* Zeroed data, then both stacks: memory of the program, not part of the
     * file. The stacks are in the same output section as the zeroed data
     * because ld gives a separate section without input sections an address
     * that overlaps the one before it. */
    .bss (NOLOAD) : {
        . = ALIGN(4);
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
        . = ALIGN(16);
        __isr_stack_bottom = .;
        . += ISR_STACK_SIZE;
        __isr_stack_top = .;
        __stack_bottom = .;
        . += STACK_SIZE;
        __stack_top = .;
    }

    __image_end = .;
    /* Paragraphs from the start of the PSP to the end of the stack. */
    __image_paragraphs = (__image_end + 15) / 16;

    /DISCARD/ : {
        *(.eh_frame .eh_frame_hdr .eh_frame.*)
        *(.comment)
        *(.note .note.*)
        *(.interp .dynamic .dynsym .dynstr .hash .gnu.hash)
    }
}

ASSERT(__image_end <= 0xFFF0, "KESTOR.COM: code, data and stacks do not fit in one 64 KB segment")
ASSERT(_start == 0x100, "KESTOR.COM: the entry code must come first")
ASSERT(__isr_stack_bottom >= __bss_end && __bss_start >= __init_array_end,
       "KESTOR.COM: the stacks or the zeroed data overlap what comes before them")
