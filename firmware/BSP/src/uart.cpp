// UART0 console by polling: 8N1, FIFOs on, no flow control, no end-of-line translation.
#include "uart.h"

#include "common_conf.h"
#include "power.h"
#include "s3c44b0x.h"
#include "system.h"

namespace {

constexpr uint32 kTxFifoFull = 1u << 9;
constexpr uint32 kRxFifoCount = 0xF;
constexpr uint32 kRxFifoFull = 1u << 8; // with 16 bytes waiting the count reads 0

} // namespace

extern "C" {

void uart0_init(void) {
    power_on(UART0);
    PCONE = (PCONE & ~0x3Cu) | 0x28; // PE1 TxD0, PE2 RxD0
    PUPE |= 0x6;
    UFCON0 = 0x1;
    UMCON0 = 0x0;
    ULCON0 = 0x3;
    UBRDIV0 = (uint16)((mclk / 16) / UART0_BAUD_RATE - 1);
    UCON0 = 0x5;
}

void uart0_putchar(char ch) {
    while (UFSTAT0 & kTxFifoFull) {
    }
    UTXH0 = (uint8)ch;
}

char uart0_getchar(void) {
    while (!(UFSTAT0 & (kRxFifoCount | kRxFifoFull))) {
    }
    return (char)URXH0;
}

void uart0_puts(const char *s) {
    while (*s)
        uart0_putchar(*s++);
}

void uart0_putint(int32 i) {
    char text[12];
    uart0_puts(decimal_text(text, i));
}

void uart0_puthex(uint32 i) {
    char text[9];
    uart0_puts(hex_text(text, i));
}

void uart0_getsn(char *s, uint32 size) {
    uint32 n = 0;
    for (;;) {
        const char c = uart0_getchar();
        if (c == '\n')
            break;
        // A longer line is read to its end and the rest dropped: never past the buffer.
        if (n + 1 < size)
            s[n++] = c;
    }
    if (size > 0)
        s[n] = '\0';
}

void uart0_gets(char *s) {
    uart0_getsn(s, UART0_LINE_SIZE);
}

int32 uart0_getint(void) {
    char line[UART0_LINE_SIZE];
    uart0_gets(line);
    const char *p = line;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    uint32 acc = 0; // unsigned: wraps at 32 bits
    for (; *p; ++p)
        acc = acc * 10 + (uint32)(*p - '0');
    return negative ? (int32)(0u - acc) : (int32)acc;
}

uint32 uart0_gethex(void) {
    char line[UART0_LINE_SIZE];
    uart0_gets(line);
    uint32 acc = 0;
    for (const char *p = line; *p; ++p) {
        const char b = *p;
        uint32 value;
        if (b >= 'A' && b <= 'F')
            value = (uint32)(b - 'A' + 10);
        else if (b >= 'a' && b <= 'f')
            value = (uint32)(b - 'a' + 10);
        else
            value = (uint32)(b - '0');
        acc = acc * 16 + value;
    }
    return acc;
}

} // extern "C"
