/* The console on UART0, polled. */
#include "console.h"

#include "regs.h"

#define MCLK 64000000u
#define BAUD 115200u

#define UFSTAT_RX_COUNT 0x00Fu
#define UFSTAT_RX_FULL 0x100u
#define UFSTAT_TX_FULL 0x200u
#define UTRSTAT_TX_EMPTY 0x4u

void console_init(void) {
    PCONE = (PCONE & ~0x3Cu) | 0x28u;              /* PE1 TxD0, PE2 RxD0 */
    UFCON0 = 0x7;                                  /* both FIFOs reset, then in use */
    UMCON0 = 0;                                    /* no flow control */
    ULCON0 = 0x3;                                  /* 8 data bits, no parity, 1 stop bit */
    UCON0 = 0x5;                                   /* transmit and receive by polling */
    /* Adding half the divisor, 8 * BAUD, makes the integer division round: 64921600 / 1843200
       gives 35, so 34 is written; truncation would give 33. */
    UBRDIV0 = (MCLK + 8 * BAUD) / (16 * BAUD) - 1; /* round(MCLK / 16 / baud) - 1 */
}

void console_putc(char c) {
    while (UFSTAT0 & UFSTAT_TX_FULL) {
    }
    UTXH0 = (uint8_t)c;
}

void console_puts(const char *text) {
    while (*text)
        console_putc(*text++);
}

void console_put_hex(uint32_t value, unsigned digits) {
    console_puts("0x");
    /* Highest digit first: 0x1A in 4 digits ends as 001A. Above 8 digits the shift reaches 32
       bits, which C leaves undefined. */
    while (digits--)
        console_putc("0123456789ABCDEF"[(value >> (4 * digits)) & 0xF]);
}

void console_put_decimal(uint32_t value) {
    static const uint32_t powers[] = {1000000000, 100000000, 10000000, 1000000, 100000,
                                      10000,      1000,      100,      10,      1};
    int started = 0;
    for (unsigned i = 0; i < sizeof powers / sizeof powers[0]; ++i) {
        char digit = '0';
        while (value >= powers[i]) {
            value -= powers[i];
            ++digit;
        }
        /* Leading zeros are skipped and later ones kept, so 205 sends 2, 0, 5; the units digit is
           sent regardless, so 0 still prints. */
        if (digit != '0' || started || powers[i] == 1) {
            console_putc(digit);
            started = 1;
        }
    }
}

void console_flush(void) {
    while (!(UTRSTAT0 & UTRSTAT_TX_EMPTY)) {
    }
}

static char console_getc(void) {
    /* With 16 bytes waiting the count reads 0 and only the full bit tells of them, so both are
       tested. */
    while (!(UFSTAT0 & (UFSTAT_RX_COUNT | UFSTAT_RX_FULL))) {
    }
    return (char)URXH0;
}

unsigned console_read_line(char *line, unsigned size) {
    unsigned length = 0;
    for (;;) {
        const char c = console_getc();
        if (c == '\r' || c == '\n') {
            console_puts("\r\n");
            /* length stays below size, so the NUL fits provided size is at least 1. */
            line[length] = '\0';
            return length;
        }
        if (c == '\b' || c == 0x7F) {
            if (length > 0) {
                --length;
                console_puts("\b \b");
            }
        } else if (c >= ' ' && c < 0x7F && length + 1 < size) {
            /* With size 4, three characters are stored; further ones are dropped without echo,
               keeping the screen equal to the buffer. */
            line[length++] = c;
            console_putc(c);
        }
    }
}
