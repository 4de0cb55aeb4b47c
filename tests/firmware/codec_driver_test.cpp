// The codec driver: the bytes each operation sends over L3 as the codec model received
// them, the mirrored volume and power state, and the codec's decoded state after start-up.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/bsp_fixture.h"

namespace vorn::testing {
namespace {

// One bit for each converter, so the two can be combined: kAdc | kDac is 3. The same bits end the
// power byte, where 0xA1 has only the DAC on and 0xA3 has both.
constexpr uint32_t kDac = 1, kAdc = 2;

// The defaulted comparison lets EXPECT_EQ compare whole vectors of these.
struct Sent {
    bool address;
    uint8_t value;
    bool operator==(const Sent &) const = default;
};
constexpr Sent A(uint8_t v) {
    return {true, v};
}
constexpr Sent D(uint8_t v) {
    return {false, v};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Sent;
// without it a failed comparison would not show bytes as "A 0x16".
void PrintTo(const Sent &s, std::ostream *os) {
    char text[16];
    std::snprintf(text, sizeof text, "%c 0x%02x", s.address ? 'A' : 'D', s.value);
    *os << text;
}

class CodecDriverTest : public BspTest {
  protected:
    // The codec driver is not started here; each test calls uda1341ts_init itself, which lets the
    // first one capture the start-up bytes.
    void SetUp() override { init_system(); }

    // The bytes the codec received during one call.
    std::vector<Sent> sent_by(std::string_view function, std::initializer_list<uint32_t> args) {
        // The size before the call is the index of the first new byte, so traffic from earlier
        // calls is left out.
        const size_t before = board.codec().bytes().size();
        call(function, args);
        std::vector<Sent> sent;
        const auto &bytes = board.codec().bytes();
        for (size_t i = before; i < bytes.size(); ++i)
            sent.push_back({bytes[i].address, bytes[i].value});
        return sent;
    }
};

TEST_F(CodecDriverTest, InitResetsAndConfiguresTheCodec) {
    // 0x60 and 0x20 differ only in the reset bit, which is raised and then dropped with the clock
    // setting kept. 0xC2 selects extended register 2 and 0xE1 puts 1 in it.
    EXPECT_EQ(sent_by("uda1341ts_init", {}),
              (std::vector<Sent>{A(0x16), D(0x60), D(0x20), A(0x14), D(0xC2), D(0xE1), A(0x14),
                                 D(0x00), A(0x16), D(0xA1), A(0x16), D(0xA3)}));
    EXPECT_EQ(call("uda1341ts_getvol"), 63u);
    EXPECT_EQ(call("uda1341ts_status", {kDac}), 1u);
    // Asked about one converter, the driver answers 0 or 1, even for the ADC, whose bit is 2.
    EXPECT_EQ(call("uda1341ts_status", {kAdc}), 1u);

    const CodecState &codec = board.codec().state();
    EXPECT_EQ(codec.resets, 1u);
    EXPECT_EQ(codec.system_clock, 2u); // 256 fs
    EXPECT_EQ(codec.data_format, 0u);  // IIS
    EXPECT_EQ(codec.extended[2], 1u);  // mic sensitivity 000, mixer mode 01
    EXPECT_EQ(codec.volume, 0u);       // no attenuation
    EXPECT_TRUE(codec.dac_on);
    EXPECT_TRUE(codec.adc_on);
    EXPECT_FALSE(codec.mute);
    // rfind with position 0 can match only at the start, so this fails on a message that begins
    // with "codec:".
    for (const std::string &message : board.log().messages())
        EXPECT_EQ(message.rfind("codec:", 0), std::string::npos) << message;
}

TEST_F(CodecDriverTest, VolumeIsMaskedMirroredAndSentAsAttenuation) {
    call("uda1341ts_init");
    struct Case {
        uint32_t vol;
        uint8_t kept, sent;
    };
    // The driver keeps vol & 0x3F and sends 63 minus that: 0x20 is 32, so 31 (0x1F) goes out. 64
    // wraps to 0 and gives full attenuation, not full volume.
    const Case cases[] = {{0x20, 0x20, 0x1F}, {0x7F, 0x3F, 0x00}, {64, 0, 0x3F}, {0, 0, 0x3F}};
    for (const Case &c : cases) {
        EXPECT_EQ(sent_by("uda1341ts_setvol", {c.vol}), (std::vector<Sent>{A(0x14), D(c.sent)}))
            << c.vol;
        EXPECT_EQ(call("uda1341ts_getvol"), c.kept) << c.vol;
        EXPECT_EQ(board.codec().state().volume, c.sent) << c.vol;
    }
}

TEST_F(CodecDriverTest, MuteSendsItsByteAndRemembersNothing) {
    call("uda1341ts_init");
    EXPECT_EQ(sent_by("uda1341ts_mute", {1}), (std::vector<Sent>{A(0x14), D(0x84)}));
    EXPECT_TRUE(board.codec().state().mute);
    // 5 must give the same byte as 1: the argument is reduced to one flag, not shifted whole into
    // the byte.
    EXPECT_EQ(sent_by("uda1341ts_mute", {5}), (std::vector<Sent>{A(0x14), D(0x84)}));
    EXPECT_EQ(sent_by("uda1341ts_mute", {0}), (std::vector<Sent>{A(0x14), D(0x80)}));
    EXPECT_FALSE(board.codec().state().mute);
    EXPECT_EQ(call("uda1341ts_getvol"), 63u);
}

TEST_F(CodecDriverTest, ConvertersSwitchWithTheWholePowerByte) {
    call("uda1341ts_init");
    EXPECT_EQ(sent_by("uda1341ts_off", {kAdc}), (std::vector<Sent>{A(0x16), D(0xA1)}));
    EXPECT_EQ(call("uda1341ts_status", {kAdc}), 0u);
    EXPECT_EQ(call("uda1341ts_status", {kDac}), 1u);
    EXPECT_FALSE(board.codec().state().adc_on);
    // An empty mask changes no converter, yet the current power byte is still sent.
    EXPECT_EQ(sent_by("uda1341ts_on", {0}), (std::vector<Sent>{A(0x16), D(0xA1)}));
    EXPECT_EQ(sent_by("uda1341ts_off", {kDac}), (std::vector<Sent>{A(0x16), D(0xA0)}));
    EXPECT_FALSE(board.codec().state().dac_on);
    EXPECT_EQ(sent_by("uda1341ts_on", {kAdc | kDac}), (std::vector<Sent>{A(0x16), D(0xA3)}));
    EXPECT_EQ(call("uda1341ts_status", {3}), 3u); // the masked bits, unshifted
}

TEST_F(CodecDriverTest, SecondInitResetsAgainAndSendsBothPowersOn) {
    call("uda1341ts_init");
    const auto again = sent_by("uda1341ts_init", {});
    ASSERT_EQ(again.size(), 12u);
    // The first init sent 0xA1 here, with the DAC alone. The mirrored power state survives a
    // second init, so the ADC bit is already set when the DAC is switched on.
    EXPECT_EQ(again[9], D(0xA3));
    EXPECT_EQ(again[11], D(0xA3));
    EXPECT_EQ(board.codec().state().resets, 2u);
}

// The codec takes the IIS frames as status 0 says (after the driver's set-up: IIS format,
// 256 fs); a bus framed otherwise reaches the DAC as silence, and the board says why.
TEST_F(CodecDriverTest, TheIisFormatMustAgreeWithTheCodecsStatus) {
    call("uda1341ts_init");
    struct Case {
        const char *name;
        uint32_t iismod;      // transmit, bit clock 32 fs, and the format under test
        const char *reported; // null: the frames play
    };
    // Each failing value changes one bit of 0x89: 0x8D sets bit 2 (384 fs), 0x99 sets bit 4
    // (MSB-justified), 0x81 clears bit 3 (8 bits).
    const Case cases[] = {
        {"IIS, 16 bits, 256 fs", 0x89, nullptr},
        {"384 fs", 0x8D, "IIS master clock 384 fs, codec system clock 256 fs"},
        {"MSB-justified", 0x99, "MSB-justified format, codec data format code 0"},
        {"8 bits", 0x81, "8-bit IIS channels"},
    };
    for (const Case &c : cases) {
        // The interface is stopped before its format changes and the FIFO is filled, so each case
        // starts from its own settings.
        write(chip::kIis.base + Iis::IISCON, 0);
        write(chip::kIis.base + Iis::IISPSR, 0x77);
        write(chip::kIis.base + Iis::IISMOD, c.iismod);
        write(chip::kIis.base + Iis::IISFCON, 0x200); // transmit FIFO on
        for (int i = 0; i < 8; ++i)
            write(chip::kIis.base + Iis::IISFIF, 0x3000);
        // Output left from the previous case must go, or front() below would return an old frame.
        board.clear_audio_out();
        write(chip::kIis.base + Iis::IISCON, 0x3); // interface and prescaler on
        board.run_for(0.0002);
        ASSERT_FALSE(board.dac_out().empty()) << c.name;
        const AudioFrame &first = board.dac_out().front();
        // The samples written are nonzero, so a zero channel means the codec model refused the
        // framing. Frames must still arrive in that case, which the assertion above checks.
        EXPECT_EQ(first.left != 0 && first.right != 0, c.reported == nullptr) << c.name;
        if (c.reported) {
            EXPECT_TRUE(board.log().contains(c.reported)) << c.name;
        }
    }
}

} // namespace
} // namespace vorn::testing
