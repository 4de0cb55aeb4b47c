/* The board's serial EEPROM (24Cxx, device code 1010, A2 tied low) through the S3C44B0X's
   IIC controller as bus master, polled. Offsets 0..1023: the bits above the first 256 go
   into the device byte's page bits, as a 24C04/24C08 takes them. */
#ifndef POWER_ON_EEPROM_H
#define POWER_ON_EEPROM_H

#include <stdint.h>

#define EEPROM_SIZE 1024u

void eeprom_init(void);
/* Each returns 0, or -1 when the part did not acknowledge. The write returns once the part's
   write cycle has ended (it acknowledges its address again). */
int eeprom_write(uint32_t offset, uint8_t byte);
int eeprom_read(uint32_t offset, uint8_t *byte);

#endif
