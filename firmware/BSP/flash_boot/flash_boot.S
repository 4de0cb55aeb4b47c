/*
 * Vorn burned into the S3CEV40's boot flash: the start-up the chip runs from its reset
 * vector, in front of the image. It leaves the board as the monitor leaves it for an image
 * it loads: the vectors dispatch through the handler table at the top of SDRAM that the
 * firmware fills, every mode has the monitor's stack, the image and its internal-SRAM part
 * are in place with .bss cleared, the preset screens and samples are where the firmware
 * looks for them, and `main` runs in SVC mode with IRQ and FIQ disabled.
 *
 * IMAGE_BIN, ISRAM_BIN and ASSET_PACK name the files carried behind the code; `main`,
 * `_bss_start` and `_image_end` come from vorn.elf (linked with --just-symbols).
 */
        .equ    TABLE,      0x0C7FFF00     /* the firmware's handler table (pISR_...) */
        .equ    IMAGE_BASE, 0x0C100000
        .equ    ISRAM_BASE, 0x10000000
        .equ    MEMCON,     0x01C80000     /* BWSCON, BANKCON0..7, REFRESH, BANKSIZE, MRSRB6/7 */
        .equ    MODE_USR, 0x10
        .equ    MODE_FIQ, 0x11
        .equ    MODE_IRQ, 0x12
        .equ    MODE_SVC, 0x13
        .equ    MODE_ABT, 0x17
        .equ    MODE_UND, 0x1B
        .equ    MODE_SYS, 0x1F
        .equ    NO_INTERRUPTS, 0xC0

        .section .vectors, "ax"
        .arm
        .global _start
_start:
        b       reset                   /* 0x00 */
        b       undef                   /* 0x04 */
        b       swi                     /* 0x08 */
        b       pabort                  /* 0x0C */
        b       dabort                  /* 0x10 */
        b       .                       /* 0x14, reserved */
        b       irq                     /* 0x18 */
        b       fiq                     /* 0x1C */

/* Vectored mode (INTCON.V = 0): the controller sends each source's IRQ to its own vector. */
        .macro  source_vector at, source
        .org    \at
        b       source_\source
        .endm
        source_vector 0x20, 25          /* EINT0 */
        source_vector 0x24, 24          /* EINT1 */
        source_vector 0x28, 23          /* EINT2 */
        source_vector 0x2C, 22          /* EINT3 */
        source_vector 0x30, 21          /* EINT4/5/6/7 */
        source_vector 0x34, 20          /* TICK */
        source_vector 0x40, 19          /* ZDMA0 */
        source_vector 0x44, 18          /* ZDMA1 */
        source_vector 0x48, 17          /* BDMA0 */
        source_vector 0x4C, 16          /* BDMA1 */
        source_vector 0x50, 15          /* WDT */
        source_vector 0x54, 14          /* UERR0/1 */
        source_vector 0x60, 13          /* TIMER0 */
        source_vector 0x64, 12          /* TIMER1 */
        source_vector 0x68, 11          /* TIMER2 */
        source_vector 0x6C, 10          /* TIMER3 */
        source_vector 0x70, 9           /* TIMER4 */
        source_vector 0x74, 8           /* TIMER5 */
        source_vector 0x80, 7           /* URXD0 */
        source_vector 0x84, 6           /* URXD1 */
        source_vector 0x88, 5           /* IIC */
        source_vector 0x8C, 4           /* SIO */
        source_vector 0x90, 3           /* UTXD0 */
        source_vector 0x94, 2           /* UTXD1 */
        source_vector 0xA0, 1           /* RTC */
        source_vector 0xC0, 0           /* ADC */

/* Into the handler whose address is in the table's slot, every register as the exception
   left it: the handler's address goes on the mode's stack under r0 and both come off with
   the jump. */
        .macro  dispatch slot
        sub     sp, sp, #4
        stmfd   sp!, {r0}
        ldr     r0, =\slot
        ldr     r0, [r0]
        str     r0, [sp, #4]
        ldmfd   sp!, {r0, pc}
        .endm

undef:  dispatch TABLE + 0x04
swi:    dispatch TABLE + 0x08
pabort: dispatch TABLE + 0x0C
dabort: dispatch TABLE + 0x10
irq:    dispatch TABLE + 0x18
fiq:    dispatch TABLE + 0x1C
        .irp    source, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25
source_\source: dispatch TABLE + 0x20 + 4 * \source
        .endr
        .ltorg

reset:
        /* The memory controller for the board's banks. */
        ldr     r0, =MEMCON
        adr     r1, memory_setup
        ldmia   r1!, {r2-r8}
        stmia   r0!, {r2-r8}
        ldmia   r1, {r2-r7}
        stmia   r0, {r2-r7}

        /* The monitor's stacks, one per mode (board/core/monitor.h, kStacks). */
        .macro  stack mode, top
        msr     cpsr_c, #(\mode | NO_INTERRUPTS)
        ldr     sp, =\top
        .endm
        stack   MODE_SVC, 0x0C7FFF00
        stack   MODE_IRQ, 0x0C7FBF00
        stack   MODE_FIQ, 0x0C7F9F00
        stack   MODE_ABT, 0x0C7F9B00
        stack   MODE_UND, 0x0C7F9700
        stack   MODE_SYS, 0x0C7F9300
        msr     cpsr_c, #(MODE_SVC | NO_INTERRUPTS)

        /* The image up to its .bss, its internal-SRAM part, then .bss cleared. */
        ldr     r0, =image
        ldr     r1, =IMAGE_BASE
        ldr     r2, =_bss_start - IMAGE_BASE
        bl      copy
        ldr     r0, =isram
        ldr     r1, =ISRAM_BASE
        ldr     r2, =isram_end
        sub     r2, r2, r0
        bl      copy
        ldr     r1, =_bss_start
        ldr     r2, =_image_end
        mov     r3, #0
1:      cmp     r1, r2
        strlo   r3, [r1], #4
        blo     1b

        /* The preset screens and samples: address, length, bytes; an address of 0 ends. */
        ldr     r4, =assets
2:      ldmia   r4!, {r1, r2}
        cmp     r1, #0
        beq     3f
        mov     r0, r4
        add     r4, r4, r2
        add     r4, r4, #3
        bic     r4, r4, #3
        bl      copy
        b       2b

        /* `main` as the monitor enters it: SVC, IRQ and FIQ disabled, registers clear, and a
           return ends in a loop here. */
3:      ldr     lr, =main_returned
        ldr     r12, =main
        mov     r0, #0
        mov     r1, #0
        mov     r2, #0
        mov     r3, #0
        mov     r4, #0
        mov     r5, #0
        mov     r6, #0
        mov     r7, #0
        mov     r8, #0
        mov     r9, #0
        mov     r10, #0
        mov     r11, #0
        bx      r12
main_returned:
        b       .

/* r2 bytes (a multiple of 4) from r0 to r1, eight words at a time while they last. */
copy:   stmfd   sp!, {r3-r10}
4:      cmp     r2, #32
        blo     5f
        ldmia   r0!, {r3-r10}
        stmia   r1!, {r3-r10}
        sub     r2, r2, #32
        b       4b
5:      subs    r2, r2, #4
        ldrhs   r3, [r0], #4
        strhs   r3, [r1], #4
        bhs     5b
        ldmfd   sp!, {r3-r10}
        bx      lr
        .ltorg

/* The memory controller's registers in their order from BWSCON. Bank 1 (the 8-segment latch)
   and bank 3 (the keypad) are 8 bits wide, bank 6 (the SDRAM) 16 bits (DW6 = 01); banks 0..5
   keep the reset timing (Tacc 14 cycles); banks 6 and 7 are SDRAM (MT = 11) with a 9-bit
   column address; refresh on, its count for 15.6 us at the 64 MHz the firmware sets; bank
   6/7 sized 8 MB; SDRAM CAS latency 2. */
        .align  2
memory_setup:
        .word   0x01000000                                  /* BWSCON */
        .word   0x0700, 0x0700, 0x0700, 0x0700, 0x0700, 0x0700 /* BANKCON0..5 */
        .word   0x18001, 0x18001                            /* BANKCON6, BANKCON7 */
        .word   0x0098041B                                  /* REFRESH */
        .word   0x06                                        /* BANKSIZE */
        .word   0x20, 0x20                                  /* MRSRB6, MRSRB7 */

        .align  2
image:  .incbin IMAGE_BIN
        .align  2
isram:  .incbin ISRAM_BIN
        .align  2
isram_end:
assets: .incbin ASSET_PACK
