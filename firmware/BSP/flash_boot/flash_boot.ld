/* vorn-flash.bin: the start-up at the flash's reset vector, the image and the assets behind
   it, all in bank 0 from address 0 (2 MB). */
ENTRY(_start)

MEMORY
{
    FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 2M
}

SECTIONS
{
    .text : { KEEP(*(.vectors)) *(.text .text.*) } > FLASH
    /DISCARD/ : { *(.ARM.attributes) *(.comment) }
}
