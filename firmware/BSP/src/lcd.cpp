// LCD controller in 16-grey, 4-bit single-scan mode, refreshing from lcd_buffer; drawing,
// text and wallpapers are plain writes into the buffer.
#include "lcd.h"

#include "font8x16.h"
#include "power.h"
#include "s3c44b0x.h"
#include "system.h"

namespace {

// Two pixels a byte, the left one in the high nibble; 160 bytes a row. The controller takes
// address bits 27..1, and its bank field is shared by the start and end: the section is
// word-aligned and 38400 bytes never cross a 4 MB boundary where the image lies.
__attribute__((section(".lcdbuffer"), aligned(4))) uint8 lcd_buffer[LCD_BUFFER_SIZE];

uint8 state = 0; // 1 while video is on

constexpr uint32 kEnvid = 0x1;
constexpr uint32 kRowBytes = LCD_WIDTH / 2;

// The pixel store: only this pixel's nibble changes. An index past the buffer is dropped
// and the grey level is kept to 4 bits, so nothing is ever written outside the buffer.
inline void put_pixel(uint32 x, uint32 y, uint32 c) {
    const uint32 i = x / 2 + kRowBytes * y;
    if (i >= LCD_BUFFER_SIZE)
        return;
    const uint32 odd = x & 1;
    lcd_buffer[i] =
        (uint8)((lcd_buffer[i] & ~(0xF0u >> (4 * odd))) | ((c & 0xF) << (4 * (1 - odd))));
}

const uint8 *glyph(char ch) {
    return &font[16 * (uint32)(uint8)ch];
}

} // namespace

extern "C" {

void lcd_init(void) {
    power_on(LCD);
    PCOND = 0xAAAA; // VD0..3, VCLK, VLINE, VM, VFRAME
    PUPD = 0xFF;
    DITHMODE = 0x12210;
    DP1_2 = 0xA5A5;
    DP4_7 = 0xBA5DA65;
    DP3_5 = 0xA5A5F;
    DP2_3 = 0xD6B;
    DP5_7 = 0xEB7B5ED;
    DP3_4 = 0x7DBE;
    DP4_5 = 0x7EBDF;
    DP6_7 = 0x7FDFBFE;
    REDLUT = 0;
    GREENLUT = 0;
    BLUELUT = 0;
    LCDCON2 = 0x13CEF; // 240 lines, 320 pixels over 4 data lines
    LCDCON3 = 0;
    const uint32 start = (uint32)lcd_buffer;
    LCDSADDR1 = 0x10000000 | (start >> 1);                                  // 16 greys
    LCDSADDR2 = 0x20000000 | (((start + LCD_BUFFER_SIZE) >> 1) & 0x1FFFFF); // byte swap
    LCDSADDR3 = 0x50;  // 160 bytes a line, no virtual screen
    LCDCON1 = 0x1C020; // VCLK = MCLK / 56, 4-bit single scan, video off
    lcd_off();
}

void lcd_on(void) {
    LCDCON1 |= kEnvid;
    state = 1;
}

void lcd_off(void) {
    LCDCON1 &= ~kEnvid;
    state = 0;
}

uint8 lcd_status(void) {
    return state;
}

void lcd_clear(void) {
    for (uint32 i = 0; i < LCD_BUFFER_SIZE; ++i)
        lcd_buffer[i] = 0;
}

void lcd_putpixel(uint16 x, uint16 y, uint8 c) {
    put_pixel(x, y, c);
}

uint8 lcd_getpixel(uint16 x, uint16 y) {
    const uint32 i = (uint32)x / 2 + kRowBytes * y;
    if (i >= LCD_BUFFER_SIZE)
        return 0;
    return (x & 1) ? lcd_buffer[i] & 0xF : lcd_buffer[i] >> 4;
}

// The board's engine translates code a 1 KB page at a time and does not chain a branch from one
// page to the next: a pixel loop split by a page's end costs a lookup every turn. The two
// drawings the performance screen makes all the time (the playhead strip, the cells' marks)
// are under 256 bytes each; aligned to 256, neither ever straddles a page, however the code
// before them grows.
#define NEVER_ACROSS_A_PAGE __attribute__((aligned(256)))

// The counters are wider than the coordinates, so an end at 65535 still ends.
NEVER_ACROSS_A_PAGE void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color,
                                        uint16 width) {
    for (uint32 row = y; width > 0; --width, ++row)
        for (uint32 x = xleft; x <= xright; ++x)
            put_pixel(x, row, color);
}

void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width) {
    for (uint32 col = x; width > 0; --width, ++col)
        for (uint32 y = yup; y <= ydown; ++y)
            put_pixel(col, y, color);
}

void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color,
                  uint16 width) {
    for (; width > 0; --width) {
        lcd_draw_hline(xleft, xright, yup, color, 1);
        lcd_draw_hline(xleft, xright, ydown, color, 1);
        lcd_draw_vline(yup, ydown, xleft, color, 1);
        lcd_draw_vline(yup, ydown, xright, color, 1);
        ++xleft;
        --xright;
        ++yup;
        --ydown;
    }
}

// Every pixel of the cell is written: ink in the colour, the rest white.
void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch) {
    const uint8 *rows = glyph(ch);
    for (uint32 r = 0; r < 16; ++r)
        for (uint32 k = 0; k < 8; ++k)
            put_pixel(x + k, y + r, (rows[r] & (0x80u >> k)) ? color : 0);
}

NEVER_ACROSS_A_PAGE void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch) {
    const uint8 *rows = glyph(ch);
    for (uint32 r = 0; r < 32; ++r)
        for (uint32 k = 0; k < 16; ++k)
            put_pixel(x + k, y + r, (rows[r / 2] & (0x80u >> (k / 2))) ? color : 0);
}

void lcd_puts(uint16 x, uint16 y, uint8 color, const char *s) {
    for (; *s; ++s, x = (uint16)(x + 8))
        lcd_putchar(x, y, color, *s);
}

void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const char *s) {
    for (; *s; ++s, x = (uint16)(x + 16))
        lcd_putchar_x2(x, y, color, *s);
}

void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i) {
    static char buf[12];
    lcd_puts(x, y, color, decimal_text(buf, i));
}

void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i) {
    static char buf[12];
    lcd_puts_x2(x, y, color, decimal_text(buf, i));
}

void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i) {
    static char buf[9];
    lcd_puts(x, y, color, hex_text(buf, i));
}

void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i) {
    static char buf[9];
    lcd_puts_x2(x, y, color, hex_text(buf, i));
}

// A 320x240 4-bit BMP, stored bottom-up: whole bytes move (the nibble order matches), each
// complemented, since the file's index 0 is black and the screen's level 0 white.
void lcd_putWallpaper(uint8 *bmp) {
    const uint32 offset = (uint32)bmp[10] | ((uint32)bmp[11] << 8) | ((uint32)bmp[12] << 16) |
                          ((uint32)bmp[13] << 24);
    const uint8 *pixels = bmp + offset;
    for (uint32 ySrc = 0; ySrc < LCD_HEIGHT; ++ySrc) {
        const uint32 yDst = LCD_HEIGHT - 1 - ySrc;
        for (uint32 x = 0; x < kRowBytes; ++x)
            lcd_buffer[kRowBytes * yDst + x] = (uint8)~pixels[kRowBytes * ySrc + x];
    }
}

} // extern "C"
