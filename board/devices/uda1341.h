// The S3CEV40's Philips UDA1341TS audio codec: its L3 control receiver and its effect on the
// IIS frames. Not on the bus (no registers), so not an MmioDevice.
//
// L3 (L3MODE on B4, L3CLOCK on B5, L3DATA on A9, bit-banged by the firmware): bits are taken on
// rising L3CLOCK edges, LSB first, eight to a byte, the count starting again at every L3MODE
// edge. A byte clocked while L3MODE is low is an address (bits 7..2 device 000101, bits 1..0 the
// group: DATA0, DATA1, STATUS); bytes clocked while it is high go to the group last addressed.
// An L3MODE low pulse without clocks (the halt between data bytes) keeps the group; an
// incomplete byte is dropped and logged, and an incomplete address leaves nothing addressed.
//
// Timing, in emulated time, each violation logged once with the time seen; the minimums are
// those of the UDA1341TS data sheet, L3 timing characteristics: L3CLOCK high and low 250 ns
// each (so its cycle, rise to rise, is never under the sheet's 500 ns), L3DATA set-up 190 ns
// and hold 30 ns around the rising edge, L3MODE set-up to the first clock edge (the falling
// one) and hold after the last rising one 190 ns, and the L3MODE stop (the low halt pulse
// between data bytes, no clock in it) 190 ns. Levels changing in one call are taken mode
// first, then data, then clock: a data change on a rising edge is sampled, and logged.
//
// Audio: DAC power, mute and the volume table act on the frames out; a frame whose IIS format
// (IIS or MSB-justified, master clock 256 or 384 fs, 16 bits) disagrees with status 0's
// data format and system clock is played as silence, the mismatch reported once. The input source
// stands for the ADC's output (input gain included) and is passed through while the ADC is on; it
// is not advanced while the ADC is off.
//
// Left out: DATA1 read-back (the codec driving L3DATA), and the effect of bass, treble,
// de-emphasis, the gain switches, polarities, double speed, the mixer and the AGC; these are
// decoded and kept, and logged once when set (but for the input gain and the extended
// registers). The reset bit acts once per byte: registers to their defaults, then the rest of
// the byte applies. Power-on defaults have both converters on.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "board/core/clock.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"
#include "board/core/signal.h"
#include "board/machine/s3c44b0x.h"

#include "board/state/state_fields.h"

namespace vorn {

struct CodecState {
    unsigned resets = 0; // status 0 bytes seen with the reset bit set
    // Status 0.
    uint8_t system_clock = 0; // 0: 512 fs, 1: 384 fs, 2: 256 fs
    uint8_t data_format = 0;  // 0: IIS
    bool dc_filter = false;
    // Status 1.
    bool ogs = false, igs = false;
    bool adc_inverted = false, dac_inverted = false;
    bool double_speed = false;
    bool adc_on = true, dac_on = true;
    // DATA0.
    uint8_t volume = 0; // 6-bit code, see Uda1341::volume_gain
    uint8_t bass = 0, treble = 0;
    bool peak_after_tone = false; // peak detection position
    uint8_t de_emphasis = 0;
    bool mute = false;
    uint8_t mode = 0;
    uint8_t extended[8] = {}; // 5-bit values; 2: mic sensitivity [4:2], mixer mode [1:0]
};

struct L3Byte {
    uint64_t cycle; // of the rising edge that completed it
    bool address;
    uint8_t value;
    void state(StateFields &s);
};

class Uda1341 {
  public:
    static constexpr uint8_t kDeviceAddress = 0x05;
    static constexpr unsigned kModePin = s3cev40::kL3Mode.pin, // port B
        kClockPin = s3cev40::kL3Clock.pin;
    static constexpr unsigned kDataPin = s3cev40::kL3Data.pin; // port A

    Uda1341(Scheduler &scheduler, Clock &clock, GuestLog &log);

    // The levels of the three L3 lines; repeated equal levels do nothing.
    void set_l3_pins(bool mode, bool clock, bool data);
    // Power-on: registers to their defaults, the bus idle (lines high), logs forgotten.
    void reset();
    // For a snapshot and the reset check, listed once: the registers, the L3 decoder's
    // progress and history. The input is the front end's to set again.
    void state(StateFields &s);

    const CodecState &state() const { return state_; }
    const std::vector<L3Byte> &bytes() const { return bytes_; }

    // Linear gain of a volume code: 0 and 1 are 0 dB, then -1 dB a step down to -50 dB at 51,
    // -52, -54, -57, -60, -66 dB at 52..56, and 57..63 mute.
    static double volume_gain(uint8_t code);

    // A frame from the IIS to the DAC; the result leaves through dac_out.
    void frame_out(int16_t left, int16_t right, uint64_t cycle);
    // A frame as the IIS bus framed it: unless its format agrees with status 0 (IIS or
    // MSB-justified, 256 or 384 fs, 16 bits), the DAC outputs silence and says why, once.
    void frame_out(const AudioFrame &frame);
    // Why the bus's format and status 0 disagree; empty when they agree.
    std::string format_mismatch(const IisFormat &bus) const;
    // The ADC's next frame for the IIS receive side.
    std::pair<int16_t, int16_t> frame_in();
    // The analogue input; none is silence.
    void set_input(std::function<std::pair<int16_t, int16_t>()> source) {
        input_ = std::move(source);
    }
    const std::function<std::pair<int16_t, int16_t>()> &input() const { return input_; }

    // Every frame out of the DAC, after power, mute and volume.
    Signal<AudioFrame> dac_out{"codec.dac"};

  private:
    enum Group : uint8_t { kData0 = 0, kData1 = 1, kStatus = 2, kNone = 0xFF };
    enum Check {
        kClockHigh,
        kClockLow,
        kDataSetup,
        kDataHold,
        kModeSetup,
        kModeHold,
        kModeStop,
        kChecks
    };

    // Ends the byte under way; called before mode_ takes its new level.
    void mode_edge();
    void clock_rise();
    void byte_done(uint8_t value);
    void address_byte(uint8_t value);
    void status_byte(uint8_t value);
    void data0_byte(uint8_t value);
    void registers_to_defaults();
    void codec_registers(StateFields &s);
    void l3_receiver(StateFields &s);
    // Logs once per check if the time since `since` is under its minimum.
    void check(Check which, uint64_t since);

    Scheduler &scheduler_;
    Clock &clock_;
    GuestLog &log_;
    CodecState state_;
    std::vector<L3Byte> bytes_;
    std::function<std::pair<int16_t, int16_t>()> input_;

    // L3 receiver.
    bool mode_, clock_level_, data_;
    uint8_t shift_;
    unsigned bits_;
    uint8_t group_;
    bool edge_in_mode_, rise_in_mode_; // clock edges since the last L3MODE edge
    int ext_address_;                  // selected extended register, -1 before any
    uint64_t last_rise_, last_fall_, last_data_, last_mode_;
    bool warned_[kChecks];
};

} // namespace vorn
