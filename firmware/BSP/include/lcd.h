#ifndef LCD_H
#define LCD_H

// The 320x240 panel in 16 greys: a 4-bit frame buffer the controller refreshes from by its own
// DMA, drawing into it, text in 8x16 and 16x32 cells, and full-screen 4-bit BMP wallpapers.
// Grey 0 is white, 15 black. Coordinates do not clip: x past 319 continues on the next row;
// a pixel beyond the end of the buffer is dropped.

#include "common_types.h"

#define LCD_WIDTH 320
#define LCD_HEIGHT 240
#define LCD_BUFFER_SIZE (LCD_WIDTH * LCD_HEIGHT / 2)

#define WHITE 0x0
#define LIGHTGRAY 0x5
#define DARKGRAY 0xa
#define BLACK 0xf

extern "C" {
void lcd_init(void);
void lcd_on(void);
void lcd_off(void);
uint8 lcd_status(void);
void lcd_clear(void);

void lcd_putpixel(uint16 x, uint16 y, uint8 c);
uint8 lcd_getpixel(uint16 x, uint16 y);
void lcd_draw_hline(uint16 xleft, uint16 xright, uint16 y, uint8 color, uint16 width);
void lcd_draw_vline(uint16 yup, uint16 ydown, uint16 x, uint8 color, uint16 width);
void lcd_draw_box(uint16 xleft, uint16 yup, uint16 xright, uint16 ydown, uint8 color, uint16 width);

void lcd_putchar(uint16 x, uint16 y, uint8 color, char ch);
void lcd_puts(uint16 x, uint16 y, uint8 color, const char *s);
void lcd_putint(uint16 x, uint16 y, uint8 color, int32 i);
void lcd_puthex(uint16 x, uint16 y, uint8 color, uint32 i);
void lcd_putchar_x2(uint16 x, uint16 y, uint8 color, char ch);
void lcd_puts_x2(uint16 x, uint16 y, uint8 color, const char *s);
void lcd_putint_x2(uint16 x, uint16 y, uint8 color, int32 i);
void lcd_puthex_x2(uint16 x, uint16 y, uint8 color, uint32 i);

void lcd_putWallpaper(uint8 *bmp);
}

#endif
