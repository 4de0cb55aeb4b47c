/*
 * Decodes the codec's L3 control bus from pin levels and applies the resulting registers to the
 * audio passing through. set_l3_pins() finds edges and checks their timing, clock_rise() gathers
 * bits, and byte_done() routes each byte by the bus mode and by group_, the register group the
 * last address selected. The status and data methods store settings in state_, which frame_out()
 * and frame_in() read for every frame. Intervals are measured with the scheduler's time at each
 * call, so pin changes have to be reported at the moment they happen.
 */
#include "board/devices/uda1341.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace vorn {

namespace {

// One timing limit: the name used in the log message and the shortest accepted interval in
// nanoseconds.
struct Minimum {
    const char *what;
    double ns;
};

// UDA1341TS data sheet, L3 timing characteristics: the minimums, in the order of
// Uda1341::Check.
constexpr Minimum kMinimum[] = {
    {"L3CLOCK high time", 250}, {"L3CLOCK low time", 250}, {"L3DATA set-up", 190},
    {"L3DATA hold", 30},        {"L3MODE set-up", 190},    {"L3MODE hold", 190},
    {"L3MODE stop time", 190},
};

// Attenuation in dB of the volume codes past the 1 dB steps (52..56).
constexpr double kLowVolumeDb[] = {-52, -54, -57, -60, -66};

// Rounds to nearest, halves away from zero, and clamps to 16 bits: -3 at gain 0.5 gives -2.
// volume_gain() never exceeds 1, so the clamp acts only for a larger gain.
int16_t scale(int16_t sample, double gain) {
    const long v = std::lround(sample * gain);
    return int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

} // namespace

Uda1341::Uda1341(Scheduler &scheduler, Clock &clock, GuestLog &log)
    : scheduler_(scheduler), clock_(clock), log_(log) {
    reset();
}

// Serves the reset bit of a status byte: the registers go back to their defaults but the count of
// resets survives. Pin levels, the selected group and the list of received bytes stay, unlike in
// reset().
void Uda1341::registers_to_defaults() {
    const unsigned resets = state_.resets;
    state_ = CodecState{};
    state_.resets = resets;
}

void Uda1341::reset() {
    state_ = CodecState{};
    bytes_.clear();
    // Port pins come out of reset as inputs with pull-ups: the bus idles high.
    mode_ = clock_level_ = data_ = true;
    shift_ = 0;
    bits_ = 0;
    group_ = kNone;
    rise_in_mode_ = edge_in_mode_ = false;
    ext_address_ = -1;
    // kNever marks an edge not yet seen; check() skips an interval that would begin there.
    last_rise_ = last_fall_ = last_data_ = last_mode_ = kNever;
    for (bool &w : warned_)
        w = false;
}

// Turns a 6-bit volume code into a linear factor. Codes 0 and 1 are both full level, then each
// code takes off 1 dB down to -50 dB at code 51, the table covers 52 to 56, and 57 to 63 are
// silent. Code 21 is -20 dB, a factor of 0.1.
double Uda1341::volume_gain(uint8_t code) {
    code &= 0x3F;
    double db;
    if (code <= 1)
        db = 0;
    else if (code <= 51)
        db = -double(code - 1);
    else if (code <= 56)
        db = kLowVolumeDb[code - 52];
    else
        return 0.0;
    return std::pow(10.0, db / 20.0);
}

// Measures from an earlier edge to now. Once a check has complained, its warned_ flag keeps it
// quiet until reset() clears it or a loaded state replaces it.
void Uda1341::check(Check which, uint64_t since) {
    if (since == kNever || warned_[which])
        return;
    const double ns = (clock_.seconds_at(scheduler_.now()) - clock_.seconds_at(since)) * 1e9;
    // A small margin so an exact minimum (16 cycles at 64 MHz = 250 ns) is not flagged.
    if (ns >= kMinimum[which].ns - 1e-3)
        return;
    warned_[which] = true;
    char text[128];
    std::snprintf(text, sizeof text, "codec: %s of %.1f ns, under the %.0f ns minimum",
                  kMinimum[which].what, ns, kMinimum[which].ns);
    log_.once(text);
}

// Takes the levels of all three pins and handles those that changed in the order mode, data,
// clock. A clock edge in the same call thus counts in the new mode and samples the new data level,
// though the set-up checks then see an interval of 0 ns.
void Uda1341::set_l3_pins(bool mode, bool clock, bool data) {
    const uint64_t now = scheduler_.now();
    if (mode != mode_) {
        // A mode in which the clock rose has its hold time checked from the last rise. If L3MODE
        // goes high with no clock edge since it fell, the low spell was a halt, and its length is
        // checked instead.
        if (rise_in_mode_)
            check(kModeHold, last_rise_);
        else if (mode && !edge_in_mode_)
            check(kModeStop, last_mode_); // the end of a halt
        // Has to run before mode_ is updated: it uses the old level to tell whether a dropped byte
        // was address or data.
        mode_edge();
        mode_ = mode;
        last_mode_ = now;
    }
    if (data != data_) {
        check(kDataHold, last_rise_);
        data_ = data;
        last_data_ = now;
    }
    if (clock != clock_level_) {
        clock_level_ = clock;
        // Set-up to L3MODE concerns just the first clock edge after a mode change, whichever
        // direction that edge has.
        if (!edge_in_mode_)
            check(kModeSetup, last_mode_);
        edge_in_mode_ = true;
        if (clock) {
            check(kClockLow, last_fall_);
            check(kDataSetup, last_data_);
            last_rise_ = now;
            rise_in_mode_ = true;
            clock_rise();
        } else {
            check(kClockHigh, last_rise_);
            last_fall_ = now;
        }
    }
}

// Starts a fresh byte in the new mode. A group selected by a complete address is kept, so data
// bytes separated by halts still go to the same registers.
void Uda1341::mode_edge() {
    if (bits_ != 0) {
        log_.once("codec: incomplete L3 " + std::string(mode_ ? "data" : "address") + " byte of " +
                  std::to_string(bits_) + " bits dropped");
        // Whatever follows an address cut short is not for us.
        if (!mode_)
            group_ = kNone;
    }
    shift_ = 0;
    bits_ = 0;
    rise_in_mode_ = edge_in_mode_ = false;
}

void Uda1341::clock_rise() {
    // The least significant bit comes first: each bit enters at the top and moves down, so a 1
    // followed by seven 0s ends as 0x01.
    shift_ = uint8_t(shift_ >> 1 | (data_ ? 0x80 : 0));
    if (++bits_ < 8)
        return;
    const uint8_t value = shift_;
    shift_ = 0;
    bits_ = 0;
    byte_done(value);
}

void Uda1341::byte_done(uint8_t value) {
    const bool address = !mode_;
    // Recorded before decoding, so bytes meant for other devices and ignored ones are in the list
    // too.
    bytes_.push_back({scheduler_.now(), address, value});
    if (address) {
        address_byte(value);
        return;
    }
    switch (group_) {
    case kStatus:
        status_byte(value);
        break;
    case kData0:
        data0_byte(value);
        break;
    case kData1:
        log_.once("codec: data byte to DATA1 (peak level read-back) ignored");
        break;
    default:
        log_.once("codec: L3 data byte with the codec not addressed ignored");
        break;
    }
}

// The upper six bits name the device and the lower two the register group: 0x16 splits into device
// 5 and type 2. An address that is not accepted deselects the codec, and data bytes are then
// ignored until a valid address comes.
void Uda1341::address_byte(uint8_t value) {
    const uint8_t device = value >> 2, type = value & 3;
    if (device != kDeviceAddress) {
        char text[80];
        std::snprintf(text, sizeof text, "codec: L3 address 0x%02X is not the codec's", value);
        log_.once(text);
        group_ = kNone;
    } else if (type == 3) {
        log_.once("codec: L3 address with the unused data type 11");
        group_ = kNone;
    } else {
        group_ = type;
    }
}

// Bit 7 picks one of two registers: clear for clock and format, set for gain, polarity and power.
// For example, 0x18 sets system clock 1 (384 fs) and data format 4 (MSB-justified) with the DC
// filter off.
void Uda1341::status_byte(uint8_t value) {
    CodecState &s = state_;
    if (!(value & 0x80)) {
        if (value & 0x40) {
            // The reset comes before the fields are stored, so the clock, format and filter bits
            // of the same byte take effect on top of the defaults.
            registers_to_defaults();
            ++s.resets;
        }
        s.system_clock = (value >> 4) & 3;
        s.data_format = (value >> 1) & 7;
        s.dc_filter = value & 1;
        if (s.system_clock == 3)
            log_.once("codec: system clock setting 11 is not defined");
        if (s.data_format != 0 && s.data_format != 4)
            log_.once("codec: data format other than IIS or MSB-justified; the DAC takes no "
                      "frame");
        if (s.dc_filter)
            log_.once("codec: DC filter on, not modelled");
        return;
    }
    s.ogs = value & 0x40;
    s.igs = value & 0x20;
    s.adc_inverted = value & 0x10;
    s.dac_inverted = value & 0x08;
    s.double_speed = value & 0x04;
    s.adc_on = value & 0x02;
    s.dac_on = value & 0x01;
    // IGS is not logged: the firmware sets it, and the input source stands for the ADC's
    // output, gain included.
    if (value & 0x5C)
        log_.once("codec: output gain switch, polarity or double speed set, not modelled");
}

// The top two bits choose what the other six mean: volume, tone, mode and mute, or extended
// access. 0x15 is volume code 21, and 0x95 sets mute, de-emphasis 2 and mode 1.
void Uda1341::data0_byte(uint8_t value) {
    CodecState &s = state_;
    switch (value >> 6) {
    case 0:
        s.volume = value & 0x3F;
        break;
    case 1:
        s.bass = (value >> 2) & 0xF;
        s.treble = value & 3;
        if (value & 0x3F)
            log_.once("codec: bass boost or treble set, not modelled");
        break;
    case 2:
        s.peak_after_tone = value & 0x20;
        s.de_emphasis = (value >> 3) & 3;
        s.mute = value & 0x04;
        s.mode = value & 3;
        if (s.de_emphasis || s.mode)
            log_.once("codec: de-emphasis or tone mode set, not modelled");
        break;
    default:
        // Extended registers take two bytes: 0xC2 selects register 2, then 0xE5 stores 5 in it.
        // The selection lasts, so a further data byte overwrites the same register, and a rejected
        // address leaves the earlier selection in force.
        if (value & 0x20) {
            if (ext_address_ < 0) {
                log_.once("codec: extended data with no extended register selected ignored");
                break;
            }
            s.extended[ext_address_] = value & 0x1F;
        } else {
            if (value & 0x18)
                log_.once("codec: extended address with bits 4:3 set ignored");
            else
                ext_address_ = value & 7;
        }
        break;
    }
}

// A muted or switched-off DAC still sends a frame, with both samples zero, so listeners get one
// for each call and its cycle.
void Uda1341::frame_out(int16_t left, int16_t right, uint64_t cycle) {
    AudioFrame f{cycle, 0, 0};
    if (state_.dac_on && !state_.mute) {
        const double gain = volume_gain(state_.volume);
        f.left = scale(left, gain);
        f.right = scale(right, gain);
    }
    dac_out.send(f);
}

std::string Uda1341::format_mismatch(const IisFormat &bus) const {
    // Status 0: system clock 00 512 fs, 01 384 fs, 10 256 fs; data format 000 IIS, 100
    // MSB-justified.
    static constexpr unsigned kCodecFs[4] = {512, 384, 256, 0};
    // The undefined clock code 3 maps to 0, which equals neither bus rate and so is reported as a
    // mismatch.
    const unsigned codec_fs = kCodecFs[state_.system_clock & 3], bus_fs = bus.fs384 ? 384 : 256;
    if (codec_fs != bus_fs)
        return "IIS master clock " + std::to_string(bus_fs) + " fs, codec system clock " +
               (codec_fs ? std::to_string(codec_fs) + " fs" : std::string("11"));
    const unsigned wanted = bus.msb_justified ? 4 : 0;
    if (state_.data_format != wanted)
        return std::string("IIS ") + (bus.msb_justified ? "MSB-justified" : "IIS-compatible") +
               " format, codec data format code " + std::to_string(state_.data_format);
    if (!bus.bits16)
        return "8-bit IIS channels, which the codec does not take";
    // An empty string means that master clock, format and sample width all agree; otherwise the
    // first difference found is the one described.
    return {};
}

void Uda1341::frame_out(const AudioFrame &frame) {
    const std::string mismatch = format_mismatch(frame.format);
    if (mismatch.empty()) {
        frame_out(frame.left, frame.right, frame.cycle);
        return;
    }
    log_.once("codec: the IIS frames do not match status 0 (" + mismatch +
              "); the DAC outputs silence");
    // Goes through the other overload so that the silent frame keeps its place in time at dac_out.
    frame_out(0, 0, frame.cycle);
}

std::pair<int16_t, int16_t> Uda1341::frame_in() {
    // Silence also stands in when no input source has been set, as calling an empty std::function
    // would throw.
    if (!state_.adc_on || !input_)
        return {0, 0};
    return input_();
}

void L3Byte::state(StateFields &s) {
    s.field("cycle", cycle);
    s.field("address", address);
    s.field("value", value);
}

void Uda1341::state(StateFields &s) {
    codec_registers(s);
    s.sequence("L3 bytes", bytes_, 10);
    l3_receiver(s);
}

void Uda1341::codec_registers(StateFields &s) {
    CodecState &c = state_;
    s.field("resets", c.resets);
    s.field("system clock", c.system_clock);
    s.field("data format", c.data_format);
    s.field("volume", c.volume);
    s.field("bass", c.bass);
    s.field("treble", c.treble);
    s.field("de-emphasis", c.de_emphasis);
    s.field("mode", c.mode);
    s.field("dc filter", c.dc_filter);
    s.field("ogs", c.ogs);
    s.field("igs", c.igs);
    s.field("adc inverted", c.adc_inverted);
    s.field("dac inverted", c.dac_inverted);
    s.field("double speed", c.double_speed);
    s.field("adc on", c.adc_on);
    s.field("dac on", c.dac_on);
    s.field("peak after tone", c.peak_after_tone);
    s.field("mute", c.mute);
    s.array("extended", c.extended);
    s.check(c.volume <= 0x3F, "codec: volume code out of range");
}

void Uda1341::l3_receiver(StateFields &s) {
    const std::pair<const char *, bool *> levels[] = {{"mode line", &mode_},
                                                      {"clock line", &clock_level_},
                                                      {"data line", &data_},
                                                      {"edge in mode", &edge_in_mode_},
                                                      {"rise in mode", &rise_in_mode_}};
    for (const auto &[name, level] : levels)
        s.field(name, *level);
    s.field("shift", shift_);
    s.field("bits", bits_, Below{8});
    s.field("group", group_);
    s.check(group_ == kData0 || group_ == kData1 || group_ == kStatus || group_ == kNone,
            "codec: no L3 group " + std::to_string(group_));
    // Shifted by one to fit an unsigned field: -1 becomes 0 and register 7 becomes 8, hence the
    // bound of 9. Converting back afterwards restores the same value on a save and takes over the
    // new one on a load.
    uint32_t extended = uint32_t(ext_address_ + 1); // -1 before any
    s.field("extended register", extended, Below{9});
    ext_address_ = int(extended) - 1;
    const std::pair<const char *, uint64_t *> edges[] = {{"last rise", &last_rise_},
                                                         {"last fall", &last_fall_},
                                                         {"last data", &last_data_},
                                                         {"last mode", &last_mode_}};
    for (const auto &[name, cycle] : edges)
        s.field(name, *cycle);
    for (unsigned w = 0; w < kChecks; ++w) {
        const StateFields::Scope in = s.scope("warned", w);
        // Older states had no L3MODE stop time check: none was warned of.
        if (w == kModeStop)
            s.since(
                kModelledBlocksStateFormat, [&] { s.field("check", warned_[w]); },
                [&] { warned_[w] = false; });
        else
            s.field("check", warned_[w]);
    }
}

} // namespace vorn
