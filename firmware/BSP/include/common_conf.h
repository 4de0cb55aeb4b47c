#ifndef COMMON_CONF_H
#define COMMON_CONF_H

// Build-time options of the board support library.
#define CLKIN 8000000U
#define UART0_BAUD_RATE 115200U

// I/O method of the drivers that offer a choice.
#define POOLING 0
#define INTERRUPT 1
#define DMA 2

#define KEYPAD_IO_METHOD POOLING
#define PBS_IO_METHOD POOLING
#define UART0_IO_METHOD POOLING

#endif
