// The UDA1341TS codec alone: its L3 receiver driven pin by pin as the firmware bit-bangs it,
// the registers it decodes, the L3 timing checks, and what it does to the audio frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "board/core/clock.h"
#include "board/core/guest_log.h"
#include "board/core/scheduler.h"
#include "board/devices/uda1341.h"

namespace vorn {
namespace {

// Cycles of each step of a bit; at 64 MHz one cycle is 15.625 ns.
struct Timing {
    uint64_t low = 0;         // clock low to the data write
    uint64_t setup = 64;      // data write to clock high (the firmware's ~1 us loop)
    uint64_t high = 64;       // clock high to the next bit's clock low
    uint64_t mode_setup = 64; // L3MODE edge to the first clock low
    uint64_t mode_hold = 64;  // last clock high to the L3MODE edge
    uint64_t glitch = 0;      // if set, L3DATA flips and back this long after each rise
    uint64_t halt = 64;       // the L3MODE low pulse between two data bytes
};

// A codec on a bench: the scheduler is advanced by hand and the pins driven one call each.
struct Bench {
    explicit Bench(uint32_t mclk = 64'000'000) {
        clock.set_mclk(mclk, 0);
        codec.dac_out.listen([this](const AudioFrame &f) { out.push_back(f); });
    }

    void pins() { codec.set_l3_pins(mode, clk, data); }
    void set_mode(bool m) {
        mode = m;
        pins();
        sched.advance(t.mode_setup);
    }
    // Per bit, as the firmware: clock low, data pin, wait, clock high, wait. A data level that
    // does not change is written again all the same.
    void bits(uint8_t value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            clk = false;
            pins();
            sched.advance(t.low);
            data = (value >> i) & 1;
            pins();
            sched.advance(t.setup);
            clk = true;
            pins();
            if (t.glitch) {
                sched.advance(t.glitch);
                data = !data;
                pins();
                data = !data;
                pins();
            }
            sched.advance(i + 1 < n ? t.high : t.mode_hold);
        }
    }
    // An address, then its data bytes, each after an L3MODE halt pulse unless `halt` is off.
    void transfer(uint8_t address, std::initializer_list<uint8_t> bytes, bool halt = true) {
        set_mode(false);
        bits(address, 8);
        set_mode(true);
        bool first = true;
        for (uint8_t b : bytes) {
            if (!first && halt) {
                mode = false;
                pins();
                sched.advance(t.halt);
                set_mode(true);
            }
            first = false;
            bits(b, 8);
        }
    }

    Scheduler sched;
    Clock clock;
    GuestLog log;
    Uda1341 codec{sched, clock, log};
    Timing t;
    bool mode = true, clk = true, data = true; // the port pins idle high
    std::vector<AudioFrame> out;
};

constexpr uint8_t kStatus = 0x16, kData0 = 0x14, kData1 = 0x15; // 000101 + type

// The data sheet's power-on values: everything 0 but both converters on.
CodecState power_on() {
    CodecState s;
    s.resets = 0;
    s.system_clock = s.data_format = 0;
    s.dc_filter = s.ogs = s.igs = s.adc_inverted = s.dac_inverted = s.double_speed = false;
    s.adc_on = s.dac_on = true;
    s.volume = s.bass = s.treble = s.de_emphasis = s.mode = 0;
    s.peak_after_tone = s.mute = false;
    for (uint8_t &e : s.extended)
        e = 0;
    return s;
}

void expect_state(const CodecState &got, const CodecState &want, const std::string &what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(got.resets, want.resets);
    EXPECT_EQ(got.system_clock, want.system_clock);
    EXPECT_EQ(got.data_format, want.data_format);
    EXPECT_EQ(got.dc_filter, want.dc_filter);
    EXPECT_EQ(got.ogs, want.ogs);
    EXPECT_EQ(got.igs, want.igs);
    EXPECT_EQ(got.adc_inverted, want.adc_inverted);
    EXPECT_EQ(got.dac_inverted, want.dac_inverted);
    EXPECT_EQ(got.double_speed, want.double_speed);
    EXPECT_EQ(got.adc_on, want.adc_on);
    EXPECT_EQ(got.dac_on, want.dac_on);
    EXPECT_EQ(got.volume, want.volume);
    EXPECT_EQ(got.bass, want.bass);
    EXPECT_EQ(got.treble, want.treble);
    EXPECT_EQ(got.peak_after_tone, want.peak_after_tone);
    EXPECT_EQ(got.de_emphasis, want.de_emphasis);
    EXPECT_EQ(got.mute, want.mute);
    EXPECT_EQ(got.mode, want.mode);
    for (unsigned i = 0; i < 8; ++i)
        EXPECT_EQ(got.extended[i], want.extended[i]) << "extended " << i;
}

void expect_bytes(const std::vector<L3Byte> &got,
                  const std::vector<std::pair<bool, uint8_t>> &want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].address, want[i].first) << "byte " << i;
        EXPECT_EQ(got[i].value, want[i].second) << "byte " << i;
    }
}

TEST(Uda1341, FirmwareStartUpSequenceConfiguresTheCodec) {
    Bench b;
    b.transfer(kStatus, {0x60, 0x20});
    // Address byte: mode low at 0, first clock low at 64, 8 bits of 128 cycles each with the
    // 8th rise at 64 + 7 * 128 + 64 = 1024.
    ASSERT_FALSE(b.codec.bytes().empty());
    EXPECT_EQ(b.codec.bytes()[0].cycle, 1024u);
    b.transfer(kData0, {0xC2, 0xE1});
    b.transfer(kData0, {0x00});
    b.transfer(kStatus, {0xA1});
    EXPECT_FALSE(b.codec.state().adc_on); // 0xA1: bits 1:0 = 01
    EXPECT_TRUE(b.codec.state().dac_on);
    b.transfer(kStatus, {0xA3});

    expect_bytes(b.codec.bytes(), {{true, 0x16},
                                   {false, 0x60},
                                   {false, 0x20},
                                   {true, 0x14},
                                   {false, 0xC2},
                                   {false, 0xE1},
                                   {true, 0x14},
                                   {false, 0x00},
                                   {true, 0x16},
                                   {false, 0xA1},
                                   {true, 0x16},
                                   {false, 0xA3}});
    for (size_t i = 1; i < b.codec.bytes().size(); ++i)
        EXPECT_GT(b.codec.bytes()[i].cycle, b.codec.bytes()[i - 1].cycle);

    CodecState want = power_on();
    want.resets = 1;         // 0x60: bit 6
    want.system_clock = 2;   // 0x60: bits 5:4 = 10, 256 fs
    want.extended[2] = 0x01; // 0xC2 selects 2, 0xE1 = 111 00001
    want.igs = true;         // 0xA3 = 1 0 1 0 0 0 11: input gain switch, both on
    expect_state(b.codec.state(), want, "after start-up");
    // 1 us per half bit is well clear of every minimum.
    EXPECT_TRUE(b.log.messages().empty()) << b.log.messages().front();
}

TEST(Uda1341, EachRegisterByteSetsItsFields) {
    struct Case {
        uint8_t address;
        std::vector<uint8_t> bytes;
        void (*expect)(CodecState &);
    };
    const Case cases[] = {
        // Status 0, 0101 1011: reset, 01 = 384 fs, format 101, DC filter.
        {kStatus,
         {0x5B},
         [](CodecState &s) {
             s.resets = 1;
             s.system_clock = 1;
             s.data_format = 5;
             s.dc_filter = true;
         }},
        // Status 1, 1101 0100: OGS, ADC polarity, double speed, both converters off.
        {kStatus,
         {0xD4},
         [](CodecState &s) {
             s.ogs = s.adc_inverted = s.double_speed = true;
             s.adc_on = s.dac_on = false;
         }},
        // Status 1, 1010 1010: IGS, DAC polarity, ADC only.
        {kStatus,
         {0xAA},
         [](CodecState &s) {
             s.igs = s.dac_inverted = true;
             s.dac_on = false;
         }},
        {kData0, {0x3F}, [](CodecState &s) { s.volume = 63; }},
        // 01 0111 10: bass boost 7, treble 2.
        {kData0,
         {0x5E},
         [](CodecState &s) {
             s.bass = 7;
             s.treble = 2;
         }},
        // 10 1 10 1 01: peak after the tone, de-emphasis 2, mute, mode 1.
        {kData0,
         {0xB5},
         [](CodecState &s) {
             s.peak_after_tone = s.mute = true;
             s.de_emphasis = 2;
             s.mode = 1;
         }},
        // Select extended 5, write 31; select 0, write 10 (111 01010).
        {kData0,
         {0xC5, 0xFF, 0xC0, 0xEA},
         [](CodecState &s) {
             s.extended[5] = 31;
             s.extended[0] = 10;
         }},
        // Extended data with none selected, then an address with bits 4:3 set: both ignored.
        {kData0, {0xE7, 0xCA, 0xE3}, [](CodecState &) {}},
    };
    for (const auto &c : cases) {
        Bench b;
        for (uint8_t v : c.bytes)
            b.transfer(c.address, {v});
        CodecState want = power_on();
        c.expect(want);
        expect_state(b.codec.state(), want, "first byte " + std::to_string(c.bytes[0]));
    }
}

TEST(Uda1341, ResetBitRestoresTheDefaultsAndCountsAndDataBytesMayRunOn) {
    Bench b;
    b.transfer(kData0, {0x10, 0x84}); // volume 16, mute
    b.transfer(kStatus, {0x81});      // ADC off
    // Two data bytes clocked back to back, no halt between them.
    b.transfer(kStatus, {0x60, 0x20}, false);
    CodecState want = power_on();
    want.resets = 1;
    want.system_clock = 2;
    expect_state(b.codec.state(), want, "after reset");
    b.transfer(kStatus, {0x40});
    want.resets = 2;
    want.system_clock = 0;
    expect_state(b.codec.state(), want, "second reset");

    // Power-on: even the count and the byte log go.
    b.codec.reset();
    expect_state(b.codec.state(), power_on(), "power-on");
    EXPECT_TRUE(b.codec.bytes().empty());
}

TEST(Uda1341, VolumeTableEnds) {
    struct Case {
        uint8_t code;
        double gain; // 10^(dB / 20)
    };
    const Case cases[] = {
        {0, 1.0},           {1, 1.0},           {2, 0.8912509},     // -1 dB
        {51, 0.0031622777}, {52, 0.0025118864}, {56, 0.0005011872}, // -50, -52, -66 dB
        {57, 0.0},          {63, 0.0},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(Uda1341::volume_gain(c.code), c.gain, c.gain * 1e-6) << int(c.code);
}

TEST(Uda1341, OutputFollowsDacPowerMuteAndVolume) {
    struct Case {
        std::vector<std::pair<uint8_t, uint8_t>> writes; // address, byte
        int16_t left, right;                             // out for (12000, -12000)
    };
    const Case cases[] = {
        {{}, 12000, -12000},
        {{{kData0, 0x84}}, 0, 0},                          // mute
        {{{kData0, 0x84}, {kData0, 0x80}}, 12000, -12000}, // and back
        {{{kStatus, 0xA2}}, 0, 0},                         // ADC only
        {{{kStatus, 0xA0}, {kStatus, 0xA3}}, 12000, -12000},
        {{{kData0, 0x15}}, 1200, -1200},   // code 21: -20 dB
        {{{kData0, 0x02}}, 10695, -10695}, // -1 dB: 10695.01
        {{{kData0, 0x33}}, 38, -38},       // -50 dB: 37.95
        {{{kData0, 0x39}}, 0, 0},          // 57: mute
    };
    for (const auto &c : cases) {
        Bench b;
        for (const auto &w : c.writes)
            b.transfer(w.first, {w.second});
        b.codec.frame_out(12000, -12000, 777);
        ASSERT_EQ(b.out.size(), 1u);
        EXPECT_EQ(b.out[0].cycle, 777u);
        EXPECT_EQ(b.out[0].left, c.left) << c.writes.size();
        EXPECT_EQ(b.out[0].right, c.right) << c.writes.size();
    }
}

TEST(Uda1341, OtherAddressesAreIgnored) {
    Bench b;
    b.transfer(0x12, {0x80}); // device 000100, STATUS: would turn both converters off
    b.transfer(0x17, {0x80}); // ours, but data type 11
    b.transfer(kData1, {0x80});
    expect_state(b.codec.state(), power_on(), "foreign addresses");
    // All still on the bus.
    expect_bytes(
        b.codec.bytes(),
        {{true, 0x12}, {false, 0x80}, {true, 0x17}, {false, 0x80}, {true, 0x15}, {false, 0x80}});
    EXPECT_TRUE(b.log.contains("0x12"));
    EXPECT_TRUE(b.log.contains("DATA1"));
    b.transfer(kStatus, {0x80});
    EXPECT_FALSE(b.codec.state().dac_on);
}

TEST(Uda1341, IncompleteBytesAreDropped) {
    Bench b;
    b.transfer(kStatus, {0xA3});
    // Five bits of an address, then mode high: nothing is addressed any more, so the byte
    // that follows is logged on the bus but not taken (to STATUS, 0x80 turns both off).
    b.set_mode(false);
    b.bits(kData0, 5);
    b.set_mode(true);
    b.bits(0x80, 8);
    EXPECT_TRUE(b.codec.state().dac_on);
    expect_bytes(b.codec.bytes(), {{true, 0x16}, {false, 0xA3}, {false, 0x80}});
    EXPECT_TRUE(b.log.contains("incomplete L3 address byte of 5 bits"));

    // Three bits of a data byte cut by a halt; the count starts again for 0xA2.
    b.set_mode(false);
    b.bits(kStatus, 8);
    b.set_mode(true);
    b.bits(0x81, 3);
    b.set_mode(false);
    b.set_mode(true);
    b.bits(0xA2, 8);
    EXPECT_TRUE(b.codec.state().adc_on);
    EXPECT_FALSE(b.codec.state().dac_on);
    expect_bytes(b.codec.bytes(),
                 {{true, 0x16}, {false, 0xA3}, {false, 0x80}, {true, 0x16}, {false, 0xA2}});
    EXPECT_TRUE(b.log.contains("incomplete L3 data byte of 3 bits"));
}

TEST(Uda1341, TimingViolationsAreLoggedOnceAndNotFatal) {
    struct Case {
        const char *what;
        uint32_t mclk;
        Timing t;
        std::vector<std::string> logged;
    };
    const Case cases[] = {
        {"firmware", 64'000'000, {}, {}},
        // 16 cycles = 250 ns, 13 = 203 ns, 2 = 31 ns: each at or over its minimum.
        {"at the minimums", 64'000'000, {3, 13, 16, 13, 13, 2}, {}},
        // 8 cycles = 125 ns: low, high and set-up all short.
        {"too fast",
         64'000'000,
         {0, 8, 8, 64, 64, 0},
         {"L3CLOCK high time", "L3CLOCK low time", "L3DATA set-up"}},
        // The same cycles at 8 MHz are 1 us each.
        {"too fast at 64 MHz, fine at 8", 8'000'000, {0, 8, 8, 64, 64, 0}, {}},
        {"short high", 64'000'000, {0, 64, 15, 64, 64, 0}, {"L3CLOCK high time"}},
        // Low 16 cycles, but the data only 6 (94 ns) before the rise.
        {"late data", 64'000'000, {10, 6, 64, 64, 64, 0}, {"L3DATA set-up"}},
        // 1 cycle = 16 ns after the rise.
        {"data glitch", 64'000'000, {0, 64, 64, 64, 64, 1}, {"L3DATA hold"}},
        // 12 cycles = 188 ns.
        {"mode set-up", 64'000'000, {0, 64, 64, 12, 64, 0}, {"L3MODE set-up"}},
        {"mode hold", 64'000'000, {0, 64, 64, 64, 12, 0}, {"L3MODE hold"}},
        {"halt at its minimum", 64'000'000, {0, 64, 64, 64, 64, 0, 13}, {}},
        {"short halt", 64'000'000, {0, 64, 64, 64, 64, 0, 12}, {"L3MODE stop time of 187.5 ns"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Bench b(c.mclk);
        b.t = c.t;
        b.transfer(kStatus, {0xA2});
        b.transfer(kData0, {0x05, 0x80}); // volume, then mute off after a halt
        expect_bytes(b.codec.bytes(),
                     {{true, 0x16}, {false, 0xA2}, {true, 0x14}, {false, 0x05}, {false, 0x80}});
        EXPECT_FALSE(b.codec.state().dac_on);
        EXPECT_EQ(b.codec.state().volume, 5);
        ASSERT_EQ(b.log.messages().size(), c.logged.size());
        for (const auto &m : c.logged)
            EXPECT_TRUE(b.log.contains(m)) << m;
    }
}

TEST(Uda1341, AdcInputIsSilentAndHeldWhileOff) {
    Bench b;
    EXPECT_EQ(b.codec.frame_in(), std::make_pair(int16_t(0), int16_t(0))); // no source
    int16_t n = 0;
    b.codec.set_input([&n] {
        ++n;
        return std::make_pair(n, int16_t(-n));
    });
    using F = std::pair<int16_t, int16_t>;
    EXPECT_EQ(b.codec.frame_in(), F(1, -1));
    b.transfer(kStatus, {0xA1}); // DAC only
    EXPECT_EQ(b.codec.frame_in(), F(0, 0));
    EXPECT_EQ(b.codec.frame_in(), F(0, 0));
    b.transfer(kStatus, {0xA3});
    EXPECT_EQ(b.codec.frame_in(), F(2, -2)); // the source did not run while off
}

} // namespace
} // namespace vorn
