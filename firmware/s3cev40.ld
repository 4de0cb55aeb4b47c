/*
 * Memory map of the Vorn image on the S3CEV40.
 *
 * The monitor loads every loadable section straight to its address: the image
 * into SDRAM at 0x0C100000 and the tick's code and track table into the
 * S3C44B0X's internal SRAM at 0x10000000 (the 8 KB cache, kept disabled).
 * Nothing is copied or cleared at start, so zero-initialised data is stored
 * in the image and no start-up code may be needed.
 */
ENTRY(main)

MEMORY
{
    SDRAM (rwx) : ORIGIN = 0x0C100000, LENGTH = 0x00110000 /* up to the first bitmap at 0x0C210000 */
    ISRAM (rwx) : ORIGIN = 0x10000000, LENGTH = 8K

    /* Free SDRAM around the image, the bitmaps and the preset samples, for the recording
       buffers: below the image; between the last bitmap and the first sample; between the
       last sample and the monitor's stacks under the vector table. */
    SDRAM_BELOW_IMAGE (rw) : ORIGIN = 0x0C000000, LENGTH = 0x00100000
    SDRAM_AFTER_BITMAPS (rw) : ORIGIN = 0x0C250000, LENGTH = 0x001B0000
    SDRAM_AFTER_SAMPLES (rw) : ORIGIN = 0x0C5D3C00, LENGTH = 0x0C7F8000 - 0x0C5D3C00
}

SECTIONS
{
    .text :
    {
        _code_start = .;
        *(.text .text.* .gnu.linkonce.t.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
        . = ALIGN(8);
    } > SDRAM
    _code_end = .;
    _data_start = .;

    .rodata :
    {
        *(.rodata .rodata.* .gnu.linkonce.r.*)
        . = ALIGN(4);
    } > SDRAM

    /* Static constructors would need start-up code that this image does not have. */
    .init_array : { KEEP(*(.preinit_array*)) KEEP(*(.init_array*)) KEEP(*(.ctors*)) } > SDRAM
    .fini_array : { KEEP(*(.fini_array*)) KEEP(*(.dtors*)) } > SDRAM
    ASSERT(SIZEOF(.init_array) == 0, "vorn.elf needs start-up code: a global has a dynamic initialiser")
    ASSERT(SIZEOF(.fini_array) == 0, "vorn.elf registers static destructors")

    /* Writable data begins on its own 1 KB page, so the board can keep code and constants read-only. */
    .data ALIGN(1024) :
    {
        *(.data .data.* .gnu.linkonce.d.*)
        . = ALIGN(4);
    } > SDRAM

    .lcdbuffer ALIGN(4) :
    {
        *(.lcdbuffer .lcdbuffer.*)
        . = ALIGN(4);
    } > SDRAM

    /* The leading word turns .bss into a loadable section with stored zeros. */
    .bss ALIGN(4) :
    {
        LONG(0)
        *(.bss .bss.* .gnu.linkonce.b.* COMMON)
        . = ALIGN(4);
    } > SDRAM
    _data_end = .;
    _image_end = .;

    /* getmem hands out the free SDRAM from here up to the first bitmap. */
    _heap_end = 0x0C210000;
    ASSERT(_image_end <= _heap_end, "vorn.elf overlaps the bitmaps at 0x0C210000")

    /* The 16 kHz tick and the table it walks, in zero-wait internal SRAM. The long
       call from the tick to SDRAM code goes through a veneer that ld adds here. */
    .sptext :
    {
        *(.sptext .sptext.*)
    } > ISRAM

    .spdata ALIGN(4) :
    {
        *(.spdata .spdata.*)
    } > ISRAM

    /* Recording buffers: reserved, never loaded (NOLOAD), 320000 bytes each; whole 1 KB
       pages, the unit of the board's write protection. */
    .recording.below (NOLOAD) : { *(.recording.below) . = ALIGN(1024); } > SDRAM_BELOW_IMAGE
    .recording.bitmaps (NOLOAD) : { *(.recording.bitmaps) . = ALIGN(1024); } > SDRAM_AFTER_BITMAPS
    .recording.samples (NOLOAD) : { *(.recording.samples) . = ALIGN(1024); } > SDRAM_AFTER_SAMPLES

    _code_size = SIZEOF(.text) + SIZEOF(.sptext);
    _data_size = SIZEOF(.rodata) + SIZEOF(.data) + SIZEOF(.bss) + SIZEOF(.spdata);
    _total_size = _code_size + _data_size;

    /DISCARD/ : { *(.ARM.exidx* .ARM.extab* .eh_frame* .comment .note.*) }

    .ARM.attributes 0 : { KEEP(*(.ARM.attributes)) }
    .debug_info 0 : { *(.debug_info .gnu.linkonce.wi.*) }
    .debug_abbrev 0 : { *(.debug_abbrev) }
    .debug_line 0 : { *(.debug_line .debug_line.*) }
    .debug_frame 0 : { *(.debug_frame) }
    .debug_str 0 : { *(.debug_str) }
    .debug_loc 0 : { *(.debug_loc) }
    .debug_ranges 0 : { *(.debug_ranges) }
    .debug_aranges 0 : { *(.debug_aranges) }
    .debug_line_str 0 : { *(.debug_line_str) }
    .debug_loclists 0 : { *(.debug_loclists) }
    .debug_rnglists 0 : { *(.debug_rnglists) }
}
