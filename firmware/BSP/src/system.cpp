// Start-up from the monitor's hand-over to the working state, the default handlers and the
// hooking of the drivers' own, the fatal-error loop, the banner, the bump allocator and idle mode.
#include "system.h"

#include "common_conf.h"
#include "s3c44b0x.h"
#include "s3cev40.h"
#include "uart.h"

extern "C" {
// Link-time symbols: their addresses are the values.
extern const uint8 _code_start[], _code_end[], _code_size[];
extern const uint8 _data_start[], _data_end[], _data_size[];
extern const uint8 _total_size[], _heap_end[];
extern uint8 _image_end[];

uint32 mclk = CLKIN;
}

namespace {

uint32 clk_normal = CLKIN;
uint32 clk_slow = CLKIN;

uint32 link_value(const uint8 *symbol) {
    return (uint32)symbol;
}

// One pass of the port set-up: per port data, control, then pull-ups, then SPUCR and EXTINT.
struct PortSetup {
    uint32 pcona, pconb, pconc, pupc, pcond, pupd, pcone, pupe, pconf, pupf, pcong, pupg;
    uint32 spucr, extint;
};

constexpr PortSetup kAllOutputsHigh = {
    0xFE,       0x14F,  0x55555555, 0xFFFFFFFF, 0x5555,     0xFFFFFFFF, 0x15555,
    0xFFFFFFFF, 0x2555, 0xFFFFFFFF, 0x5555,     0xFFFFFFFF, 0x7,        0x22222222,
};

// The board's wiring: address lines, SDRAM control and chip selects, the L3 and LED
// outputs, the LCD on port D, UART0 on port E, the keypad and pushbutton EINT lines.
constexpr PortSetup kBoardConfiguration = {
    0xFE,  0x14F,  0x5FF555FF, 0x94FB, 0xAAAA, 0xFF, 0x255A9,
    0x1FB, 0x251A, 0x74,       0xF5FF, 0x30,   0x7,  0x22000220,
};

// Port G's pull-ups go before its functions: an EINT pin (the pushbuttons') switched on with
// its pull-up still off floats low and latches a false edge.
void write_ports(const PortSetup &p) {
    PDATA = 0xFFFFFFFF;
    PCONA = p.pcona;
    PDATB = 0xFFFFFFFF;
    PCONB = p.pconb;
    PDATC = 0xFFFFFFFF;
    PCONC = p.pconc;
    PUPC = p.pupc;
    PDATD = 0xFFFFFFFF;
    PCOND = p.pcond;
    PUPD = p.pupd;
    PDATE = 0xFFFFFFFF;
    PCONE = p.pcone;
    PUPE = p.pupe;
    PDATF = 0xFFFFFFFF;
    PCONF = p.pconf;
    PUPF = p.pupf;
    PDATG = 0xFFFFFFFF;
    PUPG = p.pupg;
    PCONG = p.pcong;
    SPUCR = p.spucr;
    EXTINT = p.extint;
}

// 100000 turns of a counter in memory, which the compiler keeps.
void blink_wait(void) {
    volatile uint32 i = 0;
    while (i <= 99999)
        i = i + 1;
}

// Appends the decimal digits of n to the text at `out`; returns the new end.
char *append_decimal(char *out, uint32 n) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = (char)('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

// Interrupt source n has its slot at +0x20 + 4n, n being its INTMSK bit.
volatile uint32 &isr_slot(uint32 bit) {
    return *(volatile uint32 *)(ISR_STARTADDRESS + 0x20 + 4 * (uint32)__builtin_ctz(bit));
}

char *append_text(char *out, const char *text) {
    while (*text)
        *out++ = *text++;
    return out;
}

} // namespace

extern "C" {

void sys_init(void) {
    WTCON = 0x0;
    INTMSK = 0xFFFFFFFF;
    LOCKTIME = 0xFFF;
    PLLCON = 0x38021; // (0x38 + 8) x 8 MHz / ((2 + 2) x 2^1) = 64 MHz
    clk_normal = 64000000;
    CLKSLOW = 0x8; // slow mode would run at CLKIN / 16; normal mode stays selected
    clk_slow = 500000;
    CLKCON = 0x7FF8;
    mclk = clk_normal;
    SBUSCON = 0x8000001B;
    SYSCFG = 0x0; // cache off: its 8 KB are internal SRAM
    I_PMST = 0x1F1B;
    I_PSLV = 0x1B1B1B1B;
    INTMOD = 0x0;
    install_dummy_isr();
    EXTINTPND = 0xFFFFFFFF;
    I_ISPC = 0xFFFFFFFF;
    INTCON = 0x1; // vectored IRQ, IRQ line on, FIQ line off
    SET_OPMODE(SVCMODE);
    SET_IRQFLAG(0);
    SET_FIQFLAG(1);
    port_init();
    uart0_init();
    show_sys_info();
}

void port_init(void) {
    write_ports(kAllOutputsHigh);
    write_ports(kBoardConfiguration);
}

// Every default handler reports its own name; none acknowledges or returns.
#define DEFINE_DUMMY_ISR_(name)                                                                    \
    __attribute__((interrupt("IRQ"))) void isr_##name##_dummy(void) {                              \
        fatalerror("ejecutando isr_" #name "_dummy");                                              \
    }
DEFINE_DUMMY_ISR_(SWI)
DEFINE_DUMMY_ISR_(UNDEF)
DEFINE_DUMMY_ISR_(IRQ)
DEFINE_DUMMY_ISR_(FIQ)
DEFINE_DUMMY_ISR_(PABORT)
DEFINE_DUMMY_ISR_(DABORT)
DEFINE_DUMMY_ISR_(ADC)
DEFINE_DUMMY_ISR_(RTC)
DEFINE_DUMMY_ISR_(UTXD1)
DEFINE_DUMMY_ISR_(UTXD0)
DEFINE_DUMMY_ISR_(SIO)
DEFINE_DUMMY_ISR_(IIC)
DEFINE_DUMMY_ISR_(URXD1)
DEFINE_DUMMY_ISR_(URXD0)
DEFINE_DUMMY_ISR_(TIMER5)
DEFINE_DUMMY_ISR_(TIMER4)
DEFINE_DUMMY_ISR_(TIMER3)
DEFINE_DUMMY_ISR_(TIMER2)
DEFINE_DUMMY_ISR_(TIMER1)
DEFINE_DUMMY_ISR_(TIMER0)
DEFINE_DUMMY_ISR_(UERR01)
DEFINE_DUMMY_ISR_(WDT)
DEFINE_DUMMY_ISR_(BDMA1)
DEFINE_DUMMY_ISR_(BDMA0)
DEFINE_DUMMY_ISR_(ZDMA1)
DEFINE_DUMMY_ISR_(ZDMA0)
DEFINE_DUMMY_ISR_(TICK)
DEFINE_DUMMY_ISR_(PB)
DEFINE_DUMMY_ISR_(ETHERNET)
DEFINE_DUMMY_ISR_(TS)
DEFINE_DUMMY_ISR_(KEYPAD)
DEFINE_DUMMY_ISR_(USB)
#undef DEFINE_DUMMY_ISR_

void install_dummy_isr(void) {
    pISR_SWI = (uint32)isr_SWI_dummy;
    pISR_UNDEF = (uint32)isr_UNDEF_dummy;
    pISR_IRQ = (uint32)isr_IRQ_dummy;
    pISR_FIQ = (uint32)isr_FIQ_dummy;
    pISR_PABORT = (uint32)isr_PABORT_dummy;
    pISR_DABORT = (uint32)isr_DABORT_dummy;

    pISR_ADC = (uint32)isr_ADC_dummy;
    pISR_RTC = (uint32)isr_RTC_dummy;
    pISR_UTXD1 = (uint32)isr_UTXD1_dummy;
    pISR_UTXD0 = (uint32)isr_UTXD0_dummy;
    pISR_SIO = (uint32)isr_SIO_dummy;
    pISR_IIC = (uint32)isr_IIC_dummy;
    pISR_URXD1 = (uint32)isr_URXD1_dummy;
    pISR_URXD0 = (uint32)isr_URXD0_dummy;
    pISR_TIMER5 = (uint32)isr_TIMER5_dummy;
    pISR_TIMER4 = (uint32)isr_TIMER4_dummy;
    pISR_TIMER3 = (uint32)isr_TIMER3_dummy;
    pISR_TIMER2 = (uint32)isr_TIMER2_dummy;
    pISR_TIMER1 = (uint32)isr_TIMER1_dummy;
    pISR_TIMER0 = (uint32)isr_TIMER0_dummy;
    pISR_UERR01 = (uint32)isr_UERR01_dummy;
    pISR_WDT = (uint32)isr_WDT_dummy;
    pISR_BDMA1 = (uint32)isr_BDMA1_dummy;
    pISR_BDMA0 = (uint32)isr_BDMA0_dummy;
    pISR_ZDMA1 = (uint32)isr_ZDMA1_dummy;
    pISR_ZDMA0 = (uint32)isr_ZDMA0_dummy;
    pISR_TICK = (uint32)isr_TICK_dummy;
    pISR_PB = (uint32)isr_PB_dummy;
    pISR_ETHERNET = (uint32)isr_ETHERNET_dummy;
    pISR_TS = (uint32)isr_TS_dummy;
    pISR_KEYPAD = (uint32)isr_KEYPAD_dummy;
    pISR_USB = (uint32)isr_USB_dummy;
}

void install_isr(uint32 bit, void (*isr)(void)) {
    isr_slot(bit) = (uint32)isr;
    I_ISPC = bit;
    INTMSK &= ~(BIT_GLOBAL | bit);
}

void remove_isr(uint32 bit, void (*dummy)(void)) {
    INTMSK |= bit;
    isr_slot(bit) = (uint32)dummy;
}

void fatalerror(const char *msg) {
    uart0_puts("\n\n*** ERROR FATAL: ");
    uart0_puts(msg);
    PCONB = 0x14F; // the LED pins are outputs again, whatever happened to them
    for (;;) {
        SEGS = 0x70;
        PDATB = 0x0; // both LEDs lit
        blink_wait();
        SEGS = 0xFF;
        PDATB = 0x600; // both LEDs dark, the other port B outputs low
        blink_wait();
    }
}

#define STRINGIFY_(x) #x
#define STRINGIFY(x) STRINGIFY_(x)
#define GCC_VERSION_TEXT                                                                           \
    STRINGIFY(__GNUC__) "." STRINGIFY(__GNUC_MINOR__) "." STRINGIFY(__GNUC_PATCHLEVEL__)

void show_sys_info(void) {
    const uint32 code_size = link_value(_code_size);
    const uint32 data_size = link_value(_data_size);
    const uint32 total_size = link_value(_total_size);

    uart0_puts("*******************************************\n");
    uart0_puts("\nVorn Firmware 0.01");
    uart0_puts("\n");
    uart0_puts("Secuenciador y sampler de 16 pistas, por el equipo de Vorn");
    uart0_puts("\n");
    uart0_puts("\nCompilado: ");
    uart0_puts(__DATE__);
    uart0_puts(" (");
    uart0_puts(__TIME__);
    uart0_puts(")");
    uart0_puts("\n- Compilador ......... GCC ");
    uart0_puts(GCC_VERSION_TEXT);
    uart0_puts("\n- Plataforma ......... Embest S3CEV40");
    uart0_puts("\n- CPU ................ ");
    uart0_puts(CPU);
    uart0_puts(" (ARM7TDMI)");
    uart0_puts("\n- Memoria ROM ........ ");
    uart0_putint(ROM_SIZE / (1024 * 1024));
    uart0_puts(" MB");
    uart0_puts("\n- Memoria RAM ........ ");
    uart0_putint(RAM_SIZE / (1024 * 1024));
    uart0_puts(" MB");
    uart0_puts("\n- Memoria Cache ...... desactivada");
    uart0_puts("\n- Reloj .............. ");
    uart0_putint(mclk / 1000000);
    uart0_puts(" MHz\n");

    uart0_puts("\nMemoria total usada: ");
    uart0_putint(total_size / 1024);
    uart0_puts("KB (");
    uart0_putint(total_size);
    uart0_puts(" B, ");
    uart0_putint(total_size * 100 / RAM_SIZE);
    uart0_puts("%)");

    uart0_puts("\n- Programa ........... ");
    uart0_putint(code_size / 1024);
    uart0_puts("KB (");
    uart0_putint(code_size);
    uart0_puts(" B)");
    uart0_puts("\n    Dir. de inicio ... 0x");
    uart0_puthex(link_value(_code_start));
    uart0_puts("\n    Dir. de fin ...... 0x");
    uart0_puthex(link_value(_code_end) - 1);

    uart0_puts("\n- Datos globales ..... ");
    uart0_putint(data_size / 1024);
    uart0_puts("KB (");
    uart0_putint(data_size);
    uart0_puts(" B)");
    uart0_puts("\n    Dir. de inicio ... 0x");
    uart0_puthex(link_value(_data_start));
    uart0_puts("\n    Dir. de fin ...... 0x");
    uart0_puthex(link_value(_data_end) - 1);
    uart0_puts("\n*******************************************\n");
}

void *getmem(uint32 nbytes) {
    static uint8 *heap_base = _image_end;
    const uint32 p = ((uint32)heap_base + 3) & ~3u;
    const uint32 end = link_value(_heap_end);
    // Beyond the free region lie the bitmaps: running out is a fault, not an overlap.
    if (p > end || nbytes > end - p) {
        static char message[64];
        char *out = append_text(message, "getmem: no caben ");
        out = append_decimal(out, nbytes);
        out = append_text(out, " bytes en la memoria libre");
        *out = '\0';
        fatalerror(message);
    }
    heap_base = (uint8 *)(p + nbytes);
    return (void *)p;
}

void sleep(void) {
    CLKCON |= 0x4;
}

} // extern "C"

char *decimal_text(char (&buf)[12], int32 i) {
    char *p = buf + 11;
    *p = '\0';
    if (i >= 0) {
        do {
            *--p = (char)('0' + i % 10);
            i /= 10;
        } while (i != 0);
    } else {
        // Remainders of a negative number are -9..0: the most negative value needs no negation.
        do {
            *--p = (char)('0' - i % 10);
            i /= 10;
        } while (i != 0);
        *--p = '-';
    }
    return p;
}

char *hex_text(char (&buf)[9], uint32 i) {
    char *p = buf + 8;
    *p = '\0';
    do {
        const uint32 d = i & 0xF;
        *--p = (char)(d <= 9 ? '0' + d : 'a' + d - 10);
        i >>= 4;
    } while (i != 0);
    return p;
}
