/*
 * Holds the LCD controller's registers, times its frames on the scheduler and turns the frame
 * buffer in memory into grey levels 0..15. Writes to the timing and mode registers and changes of
 * the clock gate end in update_video(), which starts, restarts or stops one repeating frame event;
 * that event pulses vframe. LINECNT is not counted anywhere: it is worked out from the frame's
 * start time whenever it is asked for. fetch_frame() is separate from the timing and decodes a
 * whole picture with the register values it finds when called.
 */
#include "board/chip/lcd_controller.h"

#include "board/core/hex_text.h"
#include "board/machine/s3c44b0x.h"

#include <algorithm>
#include <cstdio>

namespace vorn {

namespace {

// The dither pattern registers in offset order, with their widths and the manual's
// recommended values, taken here as their reset values.
struct DitherRegister {
    const char *name;
    Bits bits;
    uint32_t reset;
};
constexpr DitherRegister kDither[8] = {
    {"DP1_2", {15, 0}, 0xA5A5},  {"DP4_7", {27, 0}, 0xBA5DA65}, {"DP3_5", {19, 0}, 0xA5A5F},
    {"DP2_3", {11, 0}, 0xD6B},   {"DP5_7", {27, 0}, 0xEB7B5ED}, {"DP3_4", {15, 0}, 0x7DBE},
    {"DP4_5", {19, 0}, 0x7EBDF}, {"DP6_7", {27, 0}, 0x7FDFBFE},
};

constexpr uint32_t kBankSize = 1u << 22; // LCDBANK selects a 4 MB window

// Pulse widths of WLH and WDLY, in clocks.
constexpr unsigned kPulse[4] = {4, 8, 12, 16};

} // namespace

LcdController::LcdController(Scheduler &scheduler, GuestLog &log)
    : RegisterBank(std::string(chip::kLcd.name), log), scheduler_(scheduler),
      frame_event_(scheduler, "lcd frame", [this](uint64_t late) { frame(late); }),
      con1_(define(LCDCON1, "LCDCON1")
                .field("ENVID", 0)
                .field("INVVD", 1)
                .field("INVFRAME", 2)
                .field("INVLINE", 3)
                .field("INVCLK", 4)
                .field("DISMODE", {6, 5})
                .field("MMODE", 7)
                .field("WDLY", {9, 8})
                .field("WLH", {11, 10})
                .field("CLKVAL", {21, 12})
                .field("LINECNT", {31, 22}, Access::ReadOnly)),
      con2_(define(LCDCON2, "LCDCON2")
                .field("LINEVAL", {9, 0})
                .field("HOZVAL", {20, 10})
                .field("LINEBLANK", {31, 21})),
      saddr1_(define(LCDSADDR1, "LCDSADDR1")
                  .field("LCDBASEU", {20, 0})
                  .field("LCDBANK", {26, 21})
                  .field("MODESEL", {28, 27})),
      saddr2_(define(LCDSADDR2, "LCDSADDR2")
                  .field("LCDBASEL", {20, 0})
                  .field("MVAL", {28, 21})
                  .field("BSWP", 29)),
      saddr3_(define(LCDSADDR3, "LCDSADDR3").field("PAGEWIDTH", {8, 0}).field("OFFSIZE", {19, 9})),
      blue_lut_(define(BLUELUT, "BLUELUT").field("BLUEVAL", {15, 0})),
      f_{con1_.field("ENVID"),       con1_.field("INVVD"),      con1_.field("DISMODE"),
         con1_.field("WDLY"),        con1_.field("WLH"),        con1_.field("CLKVAL"),
         con1_.field("LINECNT"),     con2_.field("LINEVAL"),    con2_.field("HOZVAL"),
         con2_.field("LINEBLANK"),   saddr1_.field("LCDBASEU"), saddr1_.field("LCDBANK"),
         saddr1_.field("MODESEL"),   saddr2_.field("LCDBASEL"), saddr2_.field("BSWP"),
         saddr3_.field("PAGEWIDTH"), saddr3_.field("OFFSIZE")} {
    // Both functions give the same value, but only read_con1() also speaks to the scheduler.
    con1_.on_read([this] { return read_con1(); },
                  [this] { return con1_.value() | f_.linecnt.place(line_count()); });
    // LCDSADDR2 and LCDSADDR3 are not in this list because update_video() uses nothing from them;
    // fetch_frame() reads them when it runs.
    for (Register *r : {&con1_, &con2_, &saddr1_})
        r->on_write([this](uint32_t) { update_video(); });
    define(REDLUT, "REDLUT");
    define(GREENLUT, "GREENLUT");
    // Row i of kDither becomes the register at DP1_2 + 4 * i, so the table's order sets the
    // addresses.
    for (unsigned i = 0; i < 8; ++i)
        define(DP1_2 + 4 * i, kDither[i].name)
            .field("pattern", kDither[i].bits)
            .reset_value(kDither[i].reset);
    define(LCDCON3, "LCDCON3").unmodelled("SELFREF", 0);
    define(DITHMODE, "DITHMODE").field("DITHMODE", {18, 0});
    reset();
}

// The pending event is cancelled too, so a frame begun before the reset cannot fire after it.
void LcdController::reset() {
    RegisterBank::reset();
    scheduler_.cancel(frame_event_);
    video_running_ = false;
    video_start_ = video_period_ = 0;
}

bool LcdController::running() const {
    return video_enabled() && clock_enabled();
}

void LcdController::set_clock_enabled(bool enabled) {
    if (enabled == clock_enabled())
        return;
    // The base class must change first, since update_video() asks running(), which reads the clock
    // state.
    RegisterBank::set_clock_enabled(enabled);
    update_video();
}

// HOZVAL counts clocks of 4 or 8 pixels, less one: HOZVAL 79 gives 4 * 80 = 320 pixels in 4-bit
// single scan. In colour, HOZVAL 239 gives 960 columns and so 320 pixels.
unsigned LcdController::width() const {
    const unsigned hozval = f_.hozval.get(con2_);
    const unsigned vd_lines = scan() == Scan::SingleScan8 ? 8 : 4;
    const unsigned columns = vd_lines * (hozval + 1);
    // A colour pixel takes three columns, one per component.
    return mode() == Mode::Colour256 ? columns / 3 : columns;
}

// For example, bank 3 with LCDBASEU 0x100 gives 0xC00000 | 0x200 = 0xC00200.
uint32_t LcdController::frame_start() const {
    // LCDBANK and LCDBASEU are address bits 27..22 and 21..1.
    return (f_.lcdbank.get(saddr1_) << 22) | (f_.lcdbaseu.get(saddr1_) << 1);
}

uint32_t LcdController::frame_end() const {
    return (f_.lcdbank.get(saddr1_) << 22) | (f_.lcdbasel.get(saddr2_) << 1);
}

// In MCLK clocks. HOZVAL 79, CLKVAL 10, WLH 0, WDLY 0 and LINEBLANK 20 give 80 * 20 + 4 + 4 + 20 =
// 1628.
uint64_t LcdController::line_period() const {
    // VCLK = MCLK / (2 x CLKVAL); the chip needs CLKVAL of at least 2.
    const uint64_t clkval = std::max(2u, this->clkval());
    const uint64_t hozval = f_.hozval.get(con2_);
    const uint64_t lineblank = f_.lineblank.get(con2_);
    return (hozval + 1) * 2 * clkval + kPulse[f_.wlh.get(con1_)] + kPulse[f_.wdly.get(con1_)] +
           lineblank;
}

// Safe to call after a write that changed nothing: a running video with the same period is left
// alone. Modes that cannot be shown are reported but still timed, so vframe and LINECNT go on
// while fetch_frame() returns false.
void LcdController::update_video() {
    if (!running()) {
        if (video_running_)
            scheduler_.cancel(frame_event_);
        video_running_ = false;
        return;
    }
    if (clkval() < 2)
        report("CLKVAL below 2; the video is timed with CLKVAL 2");
    if (scan() == Scan::DualScan4)
        report("dual scan is not modelled; the panel shows nothing");
    if (scan() == Scan::Reserved)
        report("DISMODE 11 is not a display mode; the panel shows nothing");
    if (mode() == Mode::Colour256)
        report("256-colour mode is not modelled; the panel shows nothing");
    // A change of timing while the video runs starts a new frame there.
    const uint64_t period = frame_period();
    // Restarting here on every write would shift the frame's phase whenever the firmware only
    // moved the base address or flipped INVVD.
    if (video_running_ && period == video_period_)
        return;
    video_running_ = true;
    video_start_ = scheduler_.now();
    video_period_ = period;
    scheduler_.schedule_at(frame_event_, video_start_ + period);
}

void LcdController::frame(uint64_t late) {
    // Keep the frame's phase when the event runs late.
    video_start_ = scheduler_.now() - late;
    // With period 1000, an event due at 1000 but run at 1030 has late 30, so the frame starts at
    // 1000 and the next is due at 2000. Scheduling comes before the pulse so that a listener that
    // stops the video cancels this new event.
    scheduler_.schedule_at(frame_event_, video_start_ + video_period_);
    vframe.pulse();
}

// LINECNT counts down from height() - 1. With 240 lines of 1000 clocks, 2500 clocks into the frame
// it is 239 - 2 = 237, and next_change is now - 500 + 1000. Stopped video gives 0 and kNever.
unsigned LcdController::line_count_at(uint64_t now, uint64_t *next_change) const {
    if (!video_running_) {
        *next_change = kNever;
        return 0;
    }
    // The event may not have run yet at the very end of a frame: take the time modulo.
    const uint64_t into_frame = (now - video_start_) % video_period_;
    const uint64_t line = line_period();
    *next_change = now - into_frame % line + line;
    return height() - 1 - unsigned(into_frame / line);
}

unsigned LcdController::line_count() const {
    uint64_t next;
    return line_count_at(scheduler_.now(), &next);
}

// On false, grey is left untouched. On true it holds width() * height() levels, row by row; layout
// mismatches are reported but do not stop the fetch.
bool LcdController::fetch_frame(const MemoryReader &read_memory, std::vector<uint8_t> &grey) const {
    if (!running() || (scan() != Scan::SingleScan4 && scan() != Scan::SingleScan8) ||
        mode() == Mode::Colour256)
        return false;

    const unsigned bits = mode() == Mode::Mono ? 1 : mode() == Mode::Grey4 ? 2 : 4;
    const unsigned w = width(), h = height();
    const uint32_t start = frame_start(), end = frame_end();
    const uint32_t line_bytes = page_width() * 2;
    const uint32_t stride = (page_width() + offset_size()) * 2;

    if (uint64_t(start) + uint64_t(stride) * h != end)
        report("LCDBASEL ends the frame at " + hex32(end) + ", not after LINEVAL + 1 lines " +
               "of PAGEWIDTH + OFFSIZE halfwords from " + hex32(start) + "; the fetch stops there");
    if (uint64_t(line_bytes) * 8 != uint64_t(w) * bits)
        report("PAGEWIDTH does not hold one line of HOZVAL pixels; pixels past the "
               "line's data read as 0 and extra data is not shown");
    if ((start | stride | line_bytes) & 3)
        report("frame lines are not whole words; words are taken from each line's start");
    // The minus 1 takes the frame's last byte, so a frame ending exactly on the boundary does not
    // count as crossing. A zero stride has no last byte and is skipped.
    if (stride > 0 && start / kBankSize != (uint64_t(start) + uint64_t(stride) * h - 1) / kBankSize)
        report("the frame crosses a 4 MB boundary, which LCDBANK cannot follow");

    grey.resize(size_t(w) * h);
    // The DMA reads whole words; data it does not fetch (past LCDBASEL, past PAGEWIDTH) reads
    // as 0 on the data lines.
    std::vector<uint8_t> line((line_bytes + 3) & ~3u);
    const unsigned per_byte = 8 / bits;
    const uint8_t mask = uint8_t((1u << bits) - 1);
    const uint64_t shown = std::min<uint64_t>(w, uint64_t(line_bytes) * per_byte);
    const uint8_t invert = f_.invvd.is_set(con1_) ? 15 : 0;
    // The grey each pixel code shows, for the mode.
    uint8_t level[16];
    for (unsigned code = 0; code < 16; ++code) {
        switch (mode()) {
        case Mode::Mono:
            level[code] = code ? 15 : 0;
            break;
        case Mode::Grey4:
            // Code n picks nibble n of BLUELUT: with 0xFA50, codes 0..3 show 0, 5, 10 and 15.
            level[code] = (blue_lut_.value() >> (4 * (code & 3))) & 0xF;
            break;
        default:
            level[code] = uint8_t(code);
            break;
        }
        level[code] ^= invert;
    }
    // Without the byte swap the first pixel sits in bits 31..28 of the word, which on this
    // little-endian bus is the byte at the word's highest address.
    const unsigned swap = byte_swap() ? 0 : 3;
    for (unsigned y = 0; y < h; ++y) {
        const uint32_t address = start + y * stride;
        // Testing address < end first keeps the unsigned subtraction from wrapping; lines beyond
        // the end get n = 0.
        const uint32_t n = address < end ? std::min<uint32_t>(line.size(), end - address) : 0;
        if (n > 0)
            read_memory(address, line.data(), n);
        // The buffer is shared by all rows, so without this a short read would show the previous
        // line's data.
        std::fill(line.begin() + n, line.end(), 0);
        uint8_t *row = grey.data() + size_t(y) * w;
        unsigned x = 0;
        if (bits == 4) // two pixels a byte, the first in the high nibble
            for (unsigned byte = 0; x + 1 < shown; ++byte, x += 2) {
                // With swap 3, bytes 0, 1, 2, 3 are taken from 3, 2, 1, 0. The buffer is rounded
                // up to whole words, so the index stays inside it.
                const uint8_t data = line[byte ^ swap];
                row[x] = level[data >> 4];
                row[x + 1] = level[data & 0xF];
            }
        // Serves the 1-bit and 2-bit modes from byte 0. After the 4-bit loop x already equals
        // shown, which is even there, and nothing is left to do.
        for (unsigned byte = x / per_byte; x < shown; ++byte) {
            const uint8_t data = line[byte ^ swap];
            // The first pixel is in the top bits: at 2 bits the shifts are 6, 4, 2, 0, so 0x1B
            // gives codes 0, 1, 2, 3.
            for (unsigned i = 0; i < per_byte && x < shown; ++i, ++x)
                row[x] = level[(data >> (8 - bits * (i + 1))) & mask];
        }
        // Pixels without data show code 0 through the table, so INVVD and BLUELUT apply to them as
        // well.
        std::fill(row + x, row + w, level[0]);
    }
    return true;
}

uint32_t LcdController::read_con1() {
    uint64_t next;
    const unsigned linecnt = line_count_at(scheduler_.now(), &next);
    // Gives the scheduler the time of the next LINECNT change, since firmware polling the register
    // sees nothing new before then.
    if (next != kNever)
        scheduler_.hold_idle_until(next);
    return con1_.value() | f_.linecnt.place(linecnt);
}

void LcdController::state(StateFields &s) {
    // Start and period are kept along with the event because line_count_at() derives LINECNT from
    // them.
    s.field("video running", video_running_);
    s.field("video start", video_start_);
    s.field("video period", video_period_);
    s.event("frame", frame_event_);
}

} // namespace vorn
