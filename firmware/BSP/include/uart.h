#ifndef UART_H
#define UART_H

// UART0 console, 8N1 at UART0_BAUD_RATE, FIFOs on, polled. No end-of-line translation.

#include "common_types.h"

// Lines read by uart0_gets: at most UART0_LINE_SIZE - 1 bytes are kept; the rest of a
// longer line is read and dropped up to its line feed.
#define UART0_LINE_SIZE 256

extern "C" {
void uart0_init(void);
void uart0_putchar(char ch);
char uart0_getchar(void);
void uart0_puts(const char *s);
void uart0_putint(int32 i);
void uart0_puthex(uint32 i);
// Reads a line up to 0x0A into s (at least UART0_LINE_SIZE bytes), NUL in place of the 0x0A.
void uart0_gets(char *s);
// The same into a buffer of `size` bytes (size >= 1).
void uart0_getsn(char *s, uint32 size);
int32 uart0_getint(void);
uint32 uart0_gethex(void);
}

#endif
