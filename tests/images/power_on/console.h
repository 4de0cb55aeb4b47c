/* The console on UART0: 115200 8N1 at MCLK 64 MHz, polled, with the 16-byte FIFOs on; text
   out, numbers in hex and decimal, and lines in with echo. */
#ifndef POWER_ON_CONSOLE_H
#define POWER_ON_CONSOLE_H

#include <stdint.h>

void console_init(void);
void console_putc(char c);
void console_puts(const char *text);
/* "0x" and `digits` upper-case hex digits. */
void console_put_hex(uint32_t value, unsigned digits);
void console_put_decimal(uint32_t value);
/* Returns when every byte has left the transmitter's shift register. */
void console_flush(void);
/* A line typed, echoed, ended by CR or LF; backspace edits. Returns its length. */
unsigned console_read_line(char *line, unsigned size);

#endif
