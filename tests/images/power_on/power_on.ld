/* The test image: vectors and start-up code run in place in the boot flash at 0; the rest is
   stored right after them and runs at its link address in SDRAM (bank 6, 8 MB at
   0x0C000000), where the start-up code copies it. */
ENTRY(_start)

MEMORY
{
    FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 2M
    SDRAM (rwx) : ORIGIN = 0x0C000000, LENGTH = 8M
}

SECTIONS
{
    .boot :
    {
        KEEP(*(.vectors))
        *(.boot)
    } > FLASH

    .ram :
    {
        __ram_start = .;
        *(.text .text.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
        *(.rodata .rodata.*)
        *(.data .data.*)
        . = ALIGN(4);
        __ram_end = .;
    } > SDRAM AT > FLASH
    __ram_load = LOADADDR(.ram);

    .bss (NOLOAD) :
    {
        . = ALIGN(4);
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } > SDRAM

    /* Start-up code runs no constructors. */
    .init_array : { KEEP(*(.init_array*)) } > SDRAM
    ASSERT(SIZEOF(.init_array) == 0, "the test image has no constructors to run")

    /* Stacks at the top of SDRAM: main's, and below it the one an exception report uses. */
    __stack_top = ORIGIN(SDRAM) + LENGTH(SDRAM);
    __exception_stack_top = __stack_top - 16K;
    ASSERT(__bss_end <= __exception_stack_top - 1K, "the image runs into its stacks")

    /DISCARD/ : { *(.ARM.exidx*) *(.ARM.extab*) *(.comment) }
}
