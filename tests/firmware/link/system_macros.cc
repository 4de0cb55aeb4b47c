// Every processor-state macro of system.h expanded once, so that the cross compiler checks
// them although the image itself uses only three.
#include "system.h"

extern "C" uint32 critical_section_twice(volatile uint32 *word) {
    INT_DISABLE;
    *word = *word + 1;
    INT_DISABLE;
    *word = *word + 1;
    INT_ENABLE;
    INT_ENABLE;
    return *word;
}

extern "C" void modes_and_flags(void) {
    SET_OPMODE(SYSMODE);
    SET_OPMODE(SVCMODE);
    SET_IRQFLAG(1);
    SET_FIQFLAG(0);
    NOP;
    MEMBAR;
}

extern "C" void take_and_give(uint8 *mutex) {
    LOCK_MUTEX(mutex);
    UNLOCK_MUTEX(mutex);
}

extern "C" void nested_handler_body(void (*work)(void)) {
    IRQ_NESTING_ENABLE;
    work();
    IRQ_NESTING_DISABLE;
}
