/* IIC master transfers to the EEPROM, as the controller runs them: IICSTAT starts and stops,
   IICCON's pending bit marks each byte's end (the bus stalls until software clears it), and
   IICSTAT bit 0 holds the ACK seen. */
#include "eeprom.h"

#include "regs.h"

#define DEVICE 0xA0u /* 1010, A2 = 0, then the page bits and R/W */

#define IICCON_ACK 0x80u
#define IICCON_PENDING 0x10u
/* ACKs on, IICCLK = MCLK / 512, its interrupt request on (masked in the interrupt
   controller), SCL = 64 MHz / 512 / (1 + 1) = 62.5 kHz. */
#define IICCON_SETUP (IICCON_ACK | 0x40u | 0x20u | 0x1u)

#define MASTER_TX 0xC0u
#define MASTER_RX 0x80u
#define BUSY 0x20u /* written: START (1) or STOP (0) */
#define OUTPUT_ON 0x10u
#define NO_ACK 0x01u

/* Bytes of the ACK poll before giving up: each takes 9 SCL clocks (144 us), the part's
   write cycle at most 10 ms. */
#define WRITE_POLLS 200u
#define PENDING_LIMIT 1000000u

void eeprom_init(void) {
    PCONF = (PCONF & ~0xFu) | 0xAu; /* PF0 IICSCL, PF1 IICSDA */
    PUPF |= 0x3u;                   /* their pull-ups off: the bus has its own */
    IICADD = 0x10;                  /* this chip's own address, never used as a slave */
    IICCON = IICCON_SETUP;          /* IICSTAT turns the output on with each transfer's START */
}

static uint8_t eeprom_device(uint32_t offset, unsigned read) {
    return (uint8_t)(DEVICE | ((offset >> 8) & 0x3u) << 1 | read);
}

/* Until the byte on the bus has gone with its ACK clock. */
static int iic_wait(void) {
    for (uint32_t i = 0; i < PENDING_LIMIT; ++i)
        if (IICCON & IICCON_PENDING)
            return 0;
    return -1;
}

/* Clears the pending bit: the stalled bus goes on with what was asked. */
static void iic_resume(unsigned ack) {
    IICCON = (IICCON_SETUP & ~IICCON_ACK) | (ack ? IICCON_ACK : 0);
}

static int iic_acked(void) {
    return !(IICSTAT & NO_ACK);
}

static void iic_stop(unsigned mode) {
    IICSTAT = mode | OUTPUT_ON;
    iic_resume(1);
    for (uint32_t i = 0; i < PENDING_LIMIT && (IICSTAT & BUSY); ++i) {
    }
}

/* START and the device byte for a write; 0 when acknowledged. */
static int iic_start_write(uint8_t device) {
    IICSTAT = MASTER_TX | OUTPUT_ON;
    IICDS = device;
    IICSTAT = MASTER_TX | BUSY | OUTPUT_ON;
    if (iic_wait() < 0)
        return -1;
    return iic_acked() ? 0 : -1;
}

static int iic_send(uint8_t byte) {
    IICDS = byte;
    iic_resume(1);
    if (iic_wait() < 0)
        return -1;
    return iic_acked() ? 0 : -1;
}

int eeprom_write(uint32_t offset, uint8_t byte) {
    const uint8_t device = eeprom_device(offset, 0);
    if (iic_start_write(device) < 0 || iic_send((uint8_t)offset) < 0 || iic_send(byte) < 0) {
        iic_stop(MASTER_TX);
        return -1;
    }
    iic_stop(MASTER_TX); /* the write cycle starts at the STOP */
    /* While it runs the part does not acknowledge its address. */
    for (unsigned i = 0; i < WRITE_POLLS; ++i) {
        const int acked = iic_start_write(device) == 0;
        iic_stop(MASTER_TX);
        if (acked)
            return 0;
    }
    return -1;
}

int eeprom_read(uint32_t offset, uint8_t *byte) {
    /* A dummy write sets the part's address counter, then a repeated START to read. */
    if (iic_start_write(eeprom_device(offset, 0)) < 0 || iic_send((uint8_t)offset) < 0) {
        iic_stop(MASTER_TX);
        return -1;
    }
    IICDS = eeprom_device(offset, 1);
    IICSTAT = MASTER_RX | BUSY | OUTPUT_ON;
    iic_resume(1);
    if (iic_wait() < 0 || !iic_acked()) {
        iic_stop(MASTER_RX);
        return -1;
    }
    iic_resume(0); /* the one byte read gets no ACK: the part stops sending */
    if (iic_wait() < 0) {
        iic_stop(MASTER_RX);
        return -1;
    }
    *byte = (uint8_t)IICDS;
    iic_stop(MASTER_RX);
    return 0;
}
