// S3C44B0X LCD controller (0x01F00000), STN panels.
//
// Modelled: every register with its reset value (the dither patterns reset to the manual's
// recommended values); the frame geometry from HOZVAL and LINEVAL; the DMA fetch of a frame
// from (LCDBANK, LCDBASEU) up to LCDBASEL, PAGEWIDTH halfwords per line and OFFSIZE skipped,
// with the BSWP byte order; 16-grey (the pixel is the level), 4-grey (BLUELUT picks the level)
// and mono (1 is level 15) pixels; INVVD inverting the levels; 4-bit and 8-bit single scan;
// the frame timing from CLKVAL, WLH, WDLY and LINEBLANK, one event per frame while ENVID is
// set and the clock gate is on; LINECNT counting down per line, computed when read.
// Left out (logged once): dual scan, 256-colour mode, self-refresh. The FRC dithering, MMODE
// and MVAL, and the signal polarities other than INVVD do not change the picture; they are
// kept as written. Clearing ENVID stops the video at once, not at the end of the frame.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "board/core/guest_log.h"
#include "board/core/registers.h"
#include "board/core/scheduler.h"

namespace vorn {

class LcdController : public RegisterBank {
  public:
    static constexpr uint32_t kBase = 0x01F00000;
    enum Offset : uint32_t {
        LCDCON1 = 0x00,
        LCDCON2 = 0x04,
        LCDSADDR1 = 0x08,
        LCDSADDR2 = 0x0C,
        LCDSADDR3 = 0x10,
        REDLUT = 0x14,
        GREENLUT = 0x18,
        BLUELUT = 0x1C,
        DP1_2 = 0x20,
        DP4_7 = 0x24,
        DP3_5 = 0x28,
        DP2_3 = 0x2C,
        DP5_7 = 0x30,
        DP3_4 = 0x34,
        DP4_5 = 0x38,
        DP6_7 = 0x3C,
        LCDCON3 = 0x40,
        DITHMODE = 0x44
    };
    // MODESEL codes.
    enum class Mode { Mono = 0, Grey4 = 1, Grey16 = 2, Colour256 = 3 };
    // DISMODE codes.
    enum class Scan { DualScan4 = 0, SingleScan4 = 1, SingleScan8 = 2, Reserved = 3 };

    // Reads the guest's memory for the frame fetch: `size` bytes from `address` into `out`.
    using MemoryReader = std::function<void(uint32_t address, void *out, uint32_t size)>;

    LcdController(Scheduler &scheduler, GuestLog &log);

    void reset() override;

    // The LCD clock gate (CLKCON bit 6): no frames while it is off.
    void set_clock_enabled(bool enabled) override;

    // Decoded fields.
    Mode mode() const { return Mode(f_.modesel.get(saddr1_)); }
    Scan scan() const { return Scan(f_.dismode.get(con1_)); }
    bool video_enabled() const { return f_.envid.is_set(con1_); }
    bool running() const;                                         // ENVID with the clock on
    unsigned width() const;                                       // pixels per line
    unsigned height() const { return f_.lineval.get(con2_) + 1; } // lines, single scan
    uint32_t frame_start() const;                                 // byte address of the first pixel
    uint32_t frame_end() const; // LCDBASEL, first byte not fetched
    uint32_t page_width() const { return f_.pagewidth.get(saddr3_); } // halfwords shown per line
    uint32_t offset_size() const { return f_.offsize.get(saddr3_); }  // halfwords skipped
    bool byte_swap() const { return f_.bswp.is_set(saddr2_); }
    unsigned clkval() const { return f_.clkval.get(con1_); }

    // Timing in MCLK cycles: a line is HOZVAL + 1 VCLKs of 2 x CLKVAL cycles, then the
    // VLINE pulse, its delay and the blank time.
    uint64_t line_period() const;
    uint64_t frame_period() const { return line_period() * height(); }
    double frame_rate(uint32_t mclk_hz) const { return double(mclk_hz) / double(frame_period()); }
    // LINECNT now: LINEVAL at the start of a frame down to 0 on its last line; 0 while stopped.
    unsigned line_count() const;

    // The frame as the DMA would fetch it now, one grey level 0..15 per pixel, row after row
    // (width() x height()). False, with `grey` untouched, while the video is off or its
    // format is not modelled.
    bool fetch_frame(const MemoryReader &read_memory, std::vector<uint8_t> &grey) const;

    // Once per frame while the video runs, at the end of the frame.
    std::function<void()> on_frame;

  private:
    void save_model(StateWriter &out) const override;
    void load_model(StateReader &in) override;
    void update_video();
    void frame(uint64_t late);
    // LINECNT at `now`, and the cycle at which it next changes (kNever while stopped).
    unsigned line_count_at(uint64_t now, uint64_t *next_change) const;
    uint32_t read_con1();

    Scheduler &scheduler_;
    Event frame_event_;
    Register &con1_, &con2_, &saddr1_, &saddr2_, &saddr3_, &blue_lut_;
    struct {
        Field envid, invvd, dismode, wdly, wlh, clkval, linecnt;
        Field lineval, hozval, lineblank;
        Field lcdbaseu, lcdbank, modesel, lcdbasel, bswp, pagewidth, offsize;
    } f_;
    bool video_running_ = false;
    uint64_t video_start_ = 0; // cycle at which the frame under way began
    uint64_t video_period_ = 0;
};

} // namespace vorn
