/* Power-on start-up of the test image, from the S3C44B0X's reset vector in the boot flash.
 *
 * Runs from flash until the memory controller is set up, then copies the image to the link
 * address in SDRAM and goes on there: clears .bss, flushes the cache's tag and LRU memories,
 * turns the cache on for SDRAM only, and calls main with a stack at the top of SDRAM. Every
 * exception but reset is reported and halts: nothing here unmasks an interrupt. */
    .syntax unified
    .arm

    .equ WTCON, 0x01D30000
    .equ INTMSK, 0x01E0000C
    .equ PLLCON, 0x01D80000
    .equ LOCKTIME, 0x01D8000C
    .equ BWSCON, 0x01C80000 /* then BANKCON0..7, REFRESH, BANKSIZE, MRSRB6, MRSRB7 */
    .equ SYSCFG, 0x01C00000
    .equ NCACHBE0, 0x01C00004
    .equ NCACHBE1, 0x01C00008
    .equ CACHE_TAG_START, 0x10002000 /* tag memory, then LRU memory from 0x10004000 */
    .equ CACHE_LRU_END, 0x10004800

    .equ MODE_SVC, 0x13
    .equ NO_INTERRUPTS, 0xC0 /* CPSR I and F */

    .section .vectors, "ax"
    .global _start
_start:
    b reset
    ldr pc, undefined_address
    ldr pc, swi_address
    ldr pc, prefetch_abort_address
    ldr pc, data_abort_address
    b . /* reserved */
    ldr pc, irq_address
    ldr pc, fiq_address
undefined_address: .word undefined_entry
swi_address: .word swi_entry
prefetch_abort_address: .word prefetch_abort_entry
data_abort_address: .word data_abort_entry
irq_address: .word irq_entry
fiq_address: .word fiq_entry

    .section .boot, "ax"
reset:
    msr cpsr_c, #(MODE_SVC | NO_INTERRUPTS)
    /* The watchdog runs from reset, with a reset due: stop it first. */
    ldr r0, =WTCON
    mov r1, #0
    str r1, [r0]
    ldr r0, =INTMSK
    ldr r1, =0x07FFFFFF
    str r1, [r0]

    /* MCLK = (0x38 + 8) x 8 MHz / ((2 + 2) x 2^1) = 64 MHz, after the longest lock time.
       Before the memory controller: its refresh count is in MCLK cycles. */
    ldr r0, =LOCKTIME
    ldr r1, =0xFFF
    str r1, [r0]
    ldr r0, =PLLCON
    ldr r1, =0x00038021
    str r1, [r0]

    /* The memory controller, thirteen registers in a row. BWSCON's ENDIAN and DW0 bits are
       latched from the pins: kept as they read. */
    ldr r0, =BWSCON
    ldr r1, [r0]
    and r1, r1, #7
    adr r2, memory_setup
    ldr r3, [r2], #4
    orr r3, r3, r1
    str r3, [r0], #4
    mov r4, #12
1:  ldr r3, [r2], #4
    str r3, [r0], #4
    subs r4, r4, #1
    bne 1b

    /* The image's SDRAM part, from where it is stored in flash to where it is linked. */
    ldr r0, =__ram_load
    ldr r1, =__ram_start
    ldr r2, =__ram_end
2:  cmp r1, r2
    ldrlo r3, [r0], #4
    strlo r3, [r1], #4
    blo 2b
    ldr pc, =in_sdram
    .ltorg

    /* BWSCON: bank 1 (LED latch) and bank 3 (keypad) 8-bit, banks 2, 4, 5 16-bit, banks 6
       and 7 (SDRAM) 16-bit, no wait pins, no UB/LB. */
memory_setup:
    .word 0x11110100
    /* BANKCON0..5: Tacc 14 clocks (219 ns at 64 MHz), every other timing at its least. */
    .word 0x00000700, 0x00000700, 0x00000700, 0x00000700, 0x00000700, 0x00000700
    /* BANKCON6/7: SDRAM (MT = 11), Trcd 2 clocks, 8-bit column address. */
    .word 0x00018000, 0x00018000
    /* REFRESH: on, CBR, Trp 4 clocks, Trc 7 clocks; count 2^11 + 1 - 64 MHz x 15.6 us. */
    .word 0x00AC0000 + 1051
    /* BANKSIZE: SCLK only while accessed, bank 6/7 map 8 MB / 8 MB. */
    .word 0x00000016
    /* MRSRB6/7: CAS latency 2, sequential burst of 1. */
    .word 0x00000020, 0x00000020

    .text
in_sdram:
    ldr r0, =__bss_start
    ldr r1, =__bss_end
    mov r2, #0
3:  cmp r0, r1
    strlo r2, [r0], #4
    blo 3b

    /* A word of 0 every 16 bytes invalidates each line and its LRU state. */
    ldr r0, =CACHE_TAG_START
    ldr r1, =CACHE_LRU_END
4:  str r2, [r0], #16
    cmp r0, r1
    blo 4b
    /* 0x00000000-0x0BFFFFFF (flash and every I/O bank) uncached, then the 8 KB cache on. */
    ldr r0, =NCACHBE0
    ldr r1, =0xC0000000
    str r1, [r0]
    ldr r0, =NCACHBE1
    str r2, [r0]
    ldr r0, =SYSCFG
    ldr r1, [r0]
    orr r1, r1, #6
    str r1, [r0]

    ldr sp, =__stack_top
    bl main
    b .

/* r0 the exception's number (as exception_report names it), r1 where it was taken. */
undefined_entry:
    mov r0, #1
    sub r1, lr, #4
    b exception_entry
swi_entry:
    mov r0, #2
    sub r1, lr, #4
    b exception_entry
prefetch_abort_entry:
    mov r0, #3
    sub r1, lr, #4
    b exception_entry
data_abort_entry:
    mov r0, #4
    sub r1, lr, #8
    b exception_entry
irq_entry:
    mov r0, #6
    sub r1, lr, #4
    b exception_entry
fiq_entry:
    mov r0, #7
    sub r1, lr, #4
exception_entry:
    ldr sp, =__exception_stack_top
    bl exception_report
    b .
