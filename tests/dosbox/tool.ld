/*
 * The DOSBox test helpers: tiny flat .COM images, origin 100h, code and
 * data in one section, zeroed data after the file.
 */
OUTPUT_FORMAT(binary)
OUTPUT_ARCH(i386)
ENTRY(_start)

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.entry))
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
    }
    .bss (NOLOAD) : {
        *(.bss .bss.*)
    }
    /DISCARD/ : {
        *(.note .note.*)
        *(.comment)
        *(.eh_frame .eh_frame.*)
    }
}

ASSERT(_start == 0x100, "the entry code must come first")
