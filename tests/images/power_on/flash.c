/* SST39VF160 commands: three unlock-and-command cycles at word addresses 0x5555/0x2AAA, the
   status bits while a program or erase runs (DQ7 data polling, DQ6 toggling). */
#include "flash.h"

#include "regs.h"

#define UNLOCK1 (0x5555u << 1)
#define UNLOCK2 (0x2AAAu << 1)
#define DQ7 0x80u
#define DQ6 0x40u

/* Reads of a status bit before giving up: far past the part's longest operation (a 25 ms
   sector erase) at any MCLK this image runs at. */
#define POLL_LIMIT 4000000u

static void flash_command(uint16_t command) {
    FLASH_WORD(UNLOCK1) = 0xAA;
    FLASH_WORD(UNLOCK2) = 0x55;
    FLASH_WORD(UNLOCK1) = command;
}

void flash_read_id(struct flash_id *id) {
    flash_command(0x90);
    id->maker = FLASH_WORD(0x0 << 1);
    id->device = FLASH_WORD(0x1 << 1);
    flash_command(0xF0);
}

/* A CFI query word holds its byte in the low half. */
static uint8_t flash_cfi_byte(uint32_t word) {
    return (uint8_t)FLASH_WORD(word << 1);
}

void flash_read_cfi(struct flash_cfi *cfi) {
    flash_command(0x98);
    for (unsigned i = 0; i < 3; ++i) {
        const uint8_t c = flash_cfi_byte(0x10 + i);
        cfi->qry[i] = c >= ' ' && c < 0x7F ? (char)c : '?'; /* printed as it is */
    }
    cfi->qry[3] = '\0';
    cfi->size_log2 = flash_cfi_byte(0x27);
    cfi->regions = flash_cfi_byte(0x2C);
    if (cfi->regions > 4)
        cfi->regions = 4;
    for (unsigned i = 0; i < cfi->regions; ++i) {
        const uint32_t at = 0x2D + 4 * i;
        cfi->region[i].count = (flash_cfi_byte(at) | flash_cfi_byte(at + 1) << 8) + 1u;
        cfi->region[i].bytes = (flash_cfi_byte(at + 2) | flash_cfi_byte(at + 3) << 8) * 256u;
    }
    flash_command(0xF0);
}

/* Done when two reads in a row agree on DQ6. */
static int flash_wait_toggle(uint32_t offset) {
    for (uint32_t i = 0; i < POLL_LIMIT; ++i) {
        const uint16_t first = FLASH_WORD(offset), second = FLASH_WORD(offset);
        if (((first ^ second) & DQ6) == 0)
            return 0;
    }
    return -1;
}

/* Done when DQ7 reads as the erased bit, 1 (it reads the complement while busy). */
static int flash_wait_erased(uint32_t offset) {
    for (uint32_t i = 0; i < POLL_LIMIT; ++i)
        if (FLASH_WORD(offset) & DQ7)
            return 0;
    return -1;
}

int flash_erase_sector(uint32_t offset) {
    flash_command(0x80);
    FLASH_WORD(UNLOCK1) = 0xAA;
    FLASH_WORD(UNLOCK2) = 0x55;
    FLASH_WORD(offset) = 0x30;
    return flash_wait_erased(offset);
}

int flash_program(uint32_t offset, uint16_t word) {
    flash_command(0xA0);
    FLASH_WORD(offset) = word;
    /* Not data polling: a program can only clear bits, so DQ7 may never read as written. */
    return flash_wait_toggle(offset);
}

uint16_t flash_read(uint32_t offset) {
    return FLASH_WORD(offset);
}
