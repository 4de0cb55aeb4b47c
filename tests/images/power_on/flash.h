/* The boot flash, an SST39VF160 (1 M x 16) on bank 0, through its JEDEC command set. Offsets
   are byte offsets from the bank's base; the part's word address is the offset halved (CPU
   A1 drives the part's A0). */
#ifndef POWER_ON_FLASH_H
#define POWER_ON_FLASH_H

#include <stdint.h>

#define FLASH_SIZE 0x200000u

struct flash_id {
    uint16_t maker, device;
};

struct flash_region {
    uint32_t count, bytes; /* erase blocks in the region, and each one's size */
};

struct flash_cfi {
    char qry[4];       /* "QRY" when the part answers the query */
    uint8_t size_log2; /* the device is 2^size_log2 bytes */
    uint8_t regions;
    struct flash_region region[4];
};

void flash_read_id(struct flash_id *id);
void flash_read_cfi(struct flash_cfi *cfi);
/* Each returns 0 when the part finished, -1 when it was still busy after the time-out. */
int flash_erase_sector(uint32_t offset);
int flash_program(uint32_t offset, uint16_t word);
uint16_t flash_read(uint32_t offset);

#endif
