// IIS controller in polling or DMA mode: frames through the 8-entry FIFOs, buffers played
// and recorded by the processor or by BDMA channel 0, and WAV images played.
#include "iis.h"

#include "dma.h"
#include "power.h"
#include "s3c44b0x.h"
#include "s3cev40.h"

namespace {

uint8 iomode = 0;
// Busy while a DMA transfer runs; cleared by the channel's interrupt, so always re-read.
volatile uint8 flag = 0;

// Channel words for IISFIF: halfword units, the FIFO address fixed.
constexpr uint32 kIisFifoFixed = 0x71d18010;
constexpr uint32 kPlaySource = 0x50000000;        // halfword, incrementing
constexpr uint32 kRecordDestination = 0x90000000; // peripheral to memory, incrementing
constexpr uint32 kCountLoop = 0x44300000;         // IIS requests, reload at terminal count
constexpr uint32 kCountOnce = 0x44d00000;         // IIS requests, interrupt at terminal count
constexpr uint32 kTransmitDmaRequests = 0x20;     // IISCON: a DMA play
// What the channel's fields can hold.
constexpr uint32 kDmaAddressLimit = 0x10000000, kDmaLengthLimit = 0x100000;

constexpr uint32 kWavScanWithoutRiff = 64 * 1024;
constexpr uint32 kInternalSramSize = 8 * 1024; // the cache, used as memory

inline uint32 tx_fifo_count(void) {
    return (IISFCON & 0xF0) >> 4;
}
inline uint32 rx_fifo_count(void) {
    return IISFCON & 0xF;
}

inline uint32 whole_frames(uint32 length) {
    return length & ~3u;
}

// A count of 0 would never reach its terminal count: less than a frame arms nothing. The
// channel moves halfwords, from even addresses only.
bool dma_can_move(const int16 *buffer, uint32 length) {
    return (uint32)buffer < kDmaAddressLimit && ((uint32)buffer & 1) == 0 && length != 0 &&
           length < kDmaLengthLimit;
}

// A sample from its two bytes, little-endian: the ARM7TDMI has no unaligned halfword load,
// and a WAV data chunk can start at any address.
inline int16 sample_at(const uint8 *p) {
    return (int16)(uint16)(p[0] | (p[1] << 8));
}

void wait_until_idle(void) {
    while (flag != 0) {
    }
}

uint32 read_le32(const uint8 *p) {
    return (uint32)p[0] | ((uint32)p[1] << 8) | ((uint32)p[2] << 16) | ((uint32)p[3] << 24);
}

// Bytes from `p` to the end of the SDRAM or internal SRAM it lies in; 0 elsewhere.
uint32 bytes_to_memory_end(const uint8 *p) {
    const uint32 a = (uint32)p;
    if (a >= RAM_START_ADDRESS && a <= RAM_END_ADDRESS)
        return RAM_END_ADDRESS + 1 - a;
    if (a >= SP_START_ADDRESS && a < SP_START_ADDRESS + kInternalSramSize)
        return SP_START_ADDRESS + kInternalSramSize - a;
    return 0;
}

bool is_tag(const uint8 *p, char a, char b, char c, char d) {
    return p[0] == (uint8)a && p[1] == (uint8)b && p[2] == (uint8)c && p[3] == (uint8)d;
}

} // namespace

extern "C" {

void iis_init(uint8 mode) {
    power_on(IIS);
    PCONC |= 0xFF;                         // PC0..3: LRCK, SDO, SDI, SCLK
    PUPC = (PUPC & ~0xFu) | 0xB;           // pull-ups off but on the data input
    PCONE = (PCONE & ~0x30000u) | 0x20000; // PE8: codec master clock
    PUPE |= 0x100;
    IISPSR = 0x77; // 64 MHz / 16 = 4 MHz = 256 x 15625 Hz
    IISMOD = 0x09; // master, IIS format, 16 bits, 256 fs, 32 fs bit clock
    if (mode == IIS_DMA) {
        IISFCON = 0;
        IISCON = 0;
        bdma0_init();
        bdma0_open(isr_bdma0);
        flag = 0;
    } else if (mode == IIS_POLLING) {
        IISMOD |= 0xC0;  // transmit and receive
        IISFCON = 0x300; // both FIFOs, served by the processor
        IISCON = 0x03;   // prescaler on, interface running from now on
    }
    iomode = mode;
}

void iis_putSample(int16 ch0, int16 ch1) {
    // Room for both halves, so a frame never straddles a wait.
    while (tx_fifo_count() > 6) {
    }
    IISFIF = (int32)ch0;
    IISFIF = (int32)ch1;
}

void iis_getSample(int16 *ch0, int16 *ch1) {
    while (rx_fifo_count() < 2) {
    }
    *ch0 = (int16)IISFIF;
    *ch1 = (int16)IISFIF;
}

void iis_play(int16 *buffer, uint32 length, uint8 loop) {
    length = whole_frames(length);
    if (iomode == IIS_DMA) {
        if (!dma_can_move(buffer, length))
            return;
        wait_until_idle();
        BDISRC0 = (uint32)buffer | kPlaySource;
        BDIDES0 = kIisFifoFixed;
        BDCON0 = 0;
        BDICNT0 = length | (loop ? kCountLoop : kCountOnce);
        IISMOD = (IISMOD & ~0xC0u) | 0x80; // transmit only
        IISFCON = 0xA00;                   // transmit FIFO, served by DMA
        flag = 1;                          // before the start: a short buffer can end at once
        IISCON = 0x23;
    } else if (iomode == IIS_POLLING) {
        const uint8 *bytes = (const uint8 *)buffer;
        for (uint32 i = 0; i < length; i += 4)
            iis_putSample(sample_at(bytes + i), sample_at(bytes + i + 2));
    }
}

void iis_rec(int16 *buffer, uint32 length) {
    length = whole_frames(length);
    if (iomode == IIS_DMA) {
        if (!dma_can_move(buffer, length))
            return;
        wait_until_idle();
        BDISRC0 = kIisFifoFixed;
        BDIDES0 = (uint32)buffer | kRecordDestination;
        BDCON0 = 0;
        BDICNT0 = length | kCountOnce;
        IISMOD = (IISMOD & ~0xC0u) | 0x40; // receive only
        IISFCON = 0x500;                   // receive FIFO, served by DMA
        flag = 1;
        IISCON = 0x13;
    } else if (iomode == IIS_POLLING) {
        for (uint32 i = 0; i < length / 2; i += 2) {
            int16 ch1, ch2;
            iis_getSample(&ch1, &ch2);
            buffer[i] = ch1;
            buffer[i + 1] = ch2;
        }
    }
}

__attribute__((interrupt("IRQ"))) void isr_bdma0(void) {
    // The count ends when the channel has filled the transmit FIFO with a play's last frame,
    // up to four frames before the codec has them: they go out first (256 us at most), or a
    // buffer of four frames or fewer would never be heard. A recording stops at once.
    if (IISCON & kTransmitDmaRequests)
        while (tx_fifo_count() != 0) {
        }
    IISCON &= ~1u;
    flag = 0;
    I_ISPC = BIT_BDMA0;
}

void iis_pause(void) {
    IISCON &= ~1u;
    flag = 0;
}

void iis_continue(void) {
    flag = 1;
    IISCON |= 1;
}

uint8 iis_status(void) {
    return flag;
}

void iis_playwawFile(uint8 *fileAddr) {
    // The scan for the data tag stays inside the RIFF chunk (or the first 64 KB of an image
    // without one), and so does the chunk played; neither goes past the end of the memory
    // the file lies in.
    const uint32 room = bytes_to_memory_end(fileAddr);
    if (room < 8)
        return;
    const bool riff = is_tag(fileAddr, 'R', 'I', 'F', 'F');
    uint32 extent = room;
    if (riff) {
        const uint32 chunk = read_le32(fileAddr + 4);
        if (chunk < room - 8)
            extent = chunk + 8;
    }
    const uint32 scan_extent = riff || extent < kWavScanWithoutRiff ? extent : kWavScanWithoutRiff;
    for (uint32 at = 0; at + 8 <= scan_extent; ++at) {
        const uint8 *p = fileAddr + at;
        if (!is_tag(p, 'd', 'a', 't', 'a'))
            continue;
        uint32 size = read_le32(p + 4);
        const uint32 left = extent - (at + 8);
        if (size > left)
            size = left;
        iis_play((int16 *)(p + 8), size, 0);
        return;
    }
}

} // extern "C"
