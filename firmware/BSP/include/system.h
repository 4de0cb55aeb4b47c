#ifndef SYSTEM_H
#define SYSTEM_H

// Start-up, default handlers and the fatal-error path, hooking handlers to interrupt sources,
// the CPU clock, the bump allocator, the processor-state helpers, and number text.

#include "common_types.h"
#include "s3c44b0x.h"

// Processor modes (CPSR bits 4..0).
#define USRMODE 0x10
#define FIQMODE 0x11
#define IRQMODE 0x12
#define SVCMODE 0x13
#define ABTMODE 0x17
#define UNDMODE 0x1B
#define SYSMODE 0x1F

// Replaces the mode bits of the CPSR. Changing mode changes the banked SP and LR.
#define SET_OPMODE(mode)                                                                           \
    do {                                                                                           \
        uint32 _psr;                                                                               \
        asm volatile("mrs %0, cpsr\n\t"                                                            \
                     "bic %0, %0, #0x1f\n\t"                                                       \
                     "orr %0, %0, %1\n\t"                                                          \
                     "msr cpsr_c, %0"                                                              \
                     : "=&r"(_psr)                                                                 \
                     : "r"((uint32)(mode)&0x1f)                                                    \
                     : "memory");                                                                  \
    } while (0)

// CPSR bit 7 (IRQ disabled) or bit 6 (FIQ disabled) := value.
#define SET_CPSR_BIT_(bit, value)                                                                  \
    do {                                                                                           \
        uint32 _psr;                                                                               \
        asm volatile("mrs %0, cpsr\n\t"                                                            \
                     "bic %0, %0, %1\n\t"                                                          \
                     "orr %0, %0, %2\n\t"                                                          \
                     "msr cpsr_c, %0"                                                              \
                     : "=&r"(_psr)                                                                 \
                     : "r"(1u << (bit)), "r"(((value) ? 1u : 0u) << (bit))                         \
                     : "memory");                                                                  \
    } while (0)
#define SET_IRQFLAG(value) SET_CPSR_BIT_(7, value)
#define SET_FIQFLAG(value) SET_CPSR_BIT_(6, value)

// A critical section inside one function: INT_DISABLE keeps the CPSR in a word on the
// current stack (a local the compiler knows about, so its own stack accesses stay right)
// and masks IRQ and FIQ; INT_ENABLE puts the control byte back. They open and close a
// block, so they must pair up in the same scope, and they nest.
#define INT_DISABLE                                                                                \
    {                                                                                              \
        uint32 _saved_psr;                                                                         \
        {                                                                                          \
            uint32 _psr;                                                                           \
            asm volatile("mrs %0, cpsr\n\t"                                                        \
                         "orr %1, %0, #0xc0\n\t"                                                   \
                         "msr cpsr_c, %1"                                                          \
                         : "=&r"(_saved_psr), "=&r"(_psr)                                          \
                         :                                                                         \
                         : "memory");                                                              \
        }
#define INT_ENABLE                                                                                 \
    asm volatile("msr cpsr_c, %0" : : "r"(_saved_psr) : "memory");                                 \
    }

// Inside an IRQ handler: SPSR onto the IRQ stack, then system mode with IRQ and FIQ on,
// and system mode's LR onto its stack. Only calls belong between the two: the handler's
// own frame stays on the IRQ stack.
#define IRQ_NESTING_ENABLE                                                                         \
    asm volatile("mrs lr, spsr\n\t"                                                                \
                 "stmfd sp!, {lr}\n\t"                                                             \
                 "msr cpsr_c, #0x1f\n\t"                                                           \
                 "stmfd sp!, {lr}"                                                                 \
                 :                                                                                 \
                 :                                                                                 \
                 : "lr", "memory")
#define IRQ_NESTING_DISABLE                                                                        \
    asm volatile("ldmfd sp!, {lr}\n\t"                                                             \
                 "msr cpsr_c, #0x92\n\t"                                                           \
                 "ldmfd sp!, {lr}\n\t"                                                             \
                 "msr spsr_cxsf, lr"                                                               \
                 :                                                                                 \
                 :                                                                                 \
                 : "lr", "memory")

// Spins on an atomic byte swap until the mutex was free, then holds it.
#define LOCK_MUTEX(mutex)                                                                          \
    do {                                                                                           \
        uint32 _old;                                                                               \
        do                                                                                         \
            asm volatile("swpb %0, %1, [%2]" : "=&r"(_old) : "r"(1u), "r"(mutex) : "memory");      \
        while (_old == 1);                                                                         \
    } while (0)
#define UNLOCK_MUTEX(mutex)                                                                        \
    do {                                                                                           \
        asm volatile("" ::: "memory");                                                             \
        *(volatile uint8 *)(mutex) = 0;                                                            \
    } while (0)

#define NOP asm volatile("nop")
#define MEMBAR asm volatile("" ::: "memory")

extern "C" {
extern uint32 mclk; // CPU clock in Hz

void sys_init(void);
void port_init(void);
// Port G's pin levels in one read, for a wait on several of its lines (the buttons' PB_LEFT and
// PB_RIGHT, the keypad's KEYPAD_ANY_KEY_LINE).
inline uint32 port_g_levels(void) {
    return PDATG;
}
void install_dummy_isr(void);

// Hooks `isr` to the interrupt source whose INTMSK bit is `bit` (a single bit): the handler
// into the source's vector slot, then the source's pending request cleared, then the source
// and BIT_GLOBAL unmasked. A request latched while the source was masked is stale; unmasked
// before it is cleared, it would enter the handler at once.
void install_isr(uint32 bit, void (*isr)(void));
// Masks the source of `bit`, then puts `dummy`, the slot's default handler, back.
void remove_isr(uint32 bit, void (*dummy)(void));
// A handler's last word to the controller: the request of `bit` served. Always inline: a
// handler in internal SRAM makes no call for it.
inline __attribute__((always_inline)) void acknowledge_isr(uint32 bit) {
    I_ISPC = bit;
}

void show_sys_info(void);

// Never returns: prints the message and blinks the display and both LEDs.
[[noreturn]] void fatalerror(const char *msg);

// 4-byte aligned memory after the image, never freed. A request that does not fit
// below the bitmaps is fatal.
void *getmem(uint32 nbytes);
// Idle mode until the next interrupt.
void sleep(void);

// Default handlers: each reports itself through fatalerror.
#define DECLARE_DUMMY_ISR_(name) void isr_##name##_dummy(void);
DECLARE_DUMMY_ISR_(SWI)
DECLARE_DUMMY_ISR_(UNDEF)
DECLARE_DUMMY_ISR_(IRQ)
DECLARE_DUMMY_ISR_(FIQ)
DECLARE_DUMMY_ISR_(PABORT)
DECLARE_DUMMY_ISR_(DABORT)
DECLARE_DUMMY_ISR_(ADC)
DECLARE_DUMMY_ISR_(RTC)
DECLARE_DUMMY_ISR_(UTXD1)
DECLARE_DUMMY_ISR_(UTXD0)
DECLARE_DUMMY_ISR_(SIO)
DECLARE_DUMMY_ISR_(IIC)
DECLARE_DUMMY_ISR_(URXD1)
DECLARE_DUMMY_ISR_(URXD0)
DECLARE_DUMMY_ISR_(TIMER5)
DECLARE_DUMMY_ISR_(TIMER4)
DECLARE_DUMMY_ISR_(TIMER3)
DECLARE_DUMMY_ISR_(TIMER2)
DECLARE_DUMMY_ISR_(TIMER1)
DECLARE_DUMMY_ISR_(TIMER0)
DECLARE_DUMMY_ISR_(UERR01)
DECLARE_DUMMY_ISR_(WDT)
DECLARE_DUMMY_ISR_(BDMA1)
DECLARE_DUMMY_ISR_(BDMA0)
DECLARE_DUMMY_ISR_(ZDMA1)
DECLARE_DUMMY_ISR_(ZDMA0)
DECLARE_DUMMY_ISR_(TICK)
DECLARE_DUMMY_ISR_(PB)
DECLARE_DUMMY_ISR_(ETHERNET)
DECLARE_DUMMY_ISR_(TS)
DECLARE_DUMMY_ISR_(KEYPAD)
DECLARE_DUMMY_ISR_(USB)
#undef DECLARE_DUMMY_ISR_
}

// Decimal text of i, built backwards from the end of buf (a minus sign, 10 digits and the NUL
// fit); returns its first character. The number formats of the console and the display.
char *decimal_text(char (&buf)[12], int32 i);
// The same in lower-case hexadecimal, no prefix and no leading zeros (8 digits and the NUL).
char *hex_text(char (&buf)[9], uint32 i);

#endif
