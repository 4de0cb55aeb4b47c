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

    /* SDRAM the memory map leaves free besides the heap, for the recording buffers that
       getmem cannot hold: between the last bitmap and the first sample; between the last
       sample and the monitor's stacks under the vector table; and, for the last buffer,
       right below the image, where a monitor may keep its own data further down. */
    SDRAM_AFTER_BITMAPS (rw) : ORIGIN = 0x0C250000, LENGTH = 0x001B0000
    SDRAM_AFTER_SAMPLES (rw) : ORIGIN = 0x0C5D3C00, LENGTH = 0x0C7F8000 - 0x0C5D3C00
    SDRAM_BELOW_IMAGE (rw) : ORIGIN = 0x0C100000 - 0x4E400, LENGTH = 0x4E400
}

/* Two loadable segments, the image and the internal SRAM. The recording buffers are in
   none: a loader that zero-fills segments must not clear megabytes outside the image. */
PHDRS
{
    image PT_LOAD;
    sram PT_LOAD;
}

SECTIONS
{
    .text :
    {
        _code_start = .;
        *(.text .text.* .gnu.linkonce.t.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
        . = ALIGN(8);
    } > SDRAM :image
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
        _bss_start = .;
        LONG(0)
        *(.bss .bss.* .gnu.linkonce.b.* COMMON)
        . = ALIGN(4);
    } > SDRAM
    _data_end = .;
    _image_end = .;

    /* getmem hands out the free SDRAM from here up to the first bitmap: the first three
       recording buffers of 320000 bytes come from it. */
    _heap_end = 0x0C210000;
    ASSERT(_image_end <= _heap_end, "vorn.elf overlaps the bitmaps at 0x0C210000")
    ASSERT(_heap_end - _image_end >= 3 * 320000,
           "vorn.elf leaves no room for three recording buffers before the bitmaps")

    /* The 16 kHz tick and the table it walks, in zero-wait internal SRAM. The long
       call from the tick to SDRAM code goes through a veneer that ld adds here. */
    .sptext :
    {
        *(.sptext .sptext.*)
    } > ISRAM :sram

    .spdata ALIGN(4) :
    {
        *(.spdata .spdata.*)
    } > ISRAM

    /* Recording buffers: reserved, never loaded (NOLOAD, in no segment), 320000 bytes each;
       whole 1 KB pages, the unit of the board's write protection. */
    .recording.bitmaps (NOLOAD) : { *(.recording.bitmaps) . = ALIGN(1024); } > SDRAM_AFTER_BITMAPS :NONE
    .recording.samples (NOLOAD) : { *(.recording.samples) . = ALIGN(1024); } > SDRAM_AFTER_SAMPLES :NONE
    .recording.below (NOLOAD) : { *(.recording.below) . = ALIGN(1024); } > SDRAM_BELOW_IMAGE :NONE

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
