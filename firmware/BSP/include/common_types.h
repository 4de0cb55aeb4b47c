#ifndef COMMON_TYPES_H
#define COMMON_TYPES_H

// Integer types used in every interface of the firmware.
typedef unsigned char uint8;
typedef unsigned short uint16;
typedef unsigned int uint32;
typedef signed char int8;
typedef signed short int16;
typedef signed int int32;
typedef unsigned char boolean;

static_assert(sizeof(uint16) == 2 && sizeof(uint32) == 4, "ARM7TDMI integer sizes");

#define TRUE 1
#define FALSE 0
#define ON 1
#define OFF 0

#ifndef NULL
#define NULL nullptr
#endif

#endif
