// The L3 bus on port pins: the exact PDATB and PDATA writes of a byte, with the LED levels
// carried along in every state, and the bus left idle.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "support/bsp_fixture.h"

namespace vorn::testing {
namespace {

constexpr uint32_t kPdata = 0x04, kPdatb = 0x0C; // offsets in the port block
constexpr uint32_t kAddressMode = 0, kDataMode = 1;
constexpr uint32_t kLeft = 1, kRight = 2;

using Write = std::pair<uint32_t, uint32_t>; // offset, value

class L3Test : public BspTest {
  protected:
    void SetUp() override {
        init_system();
        call("leds_init");
        board.ports().register_writes.listen([this](const IoPorts::Write &w) {
            if (w.offset == kPdata || w.offset == kPdatb)
                writes.emplace_back(w.offset, w.value);
        });
    }

    // What a byte must write, bit by bit: LED bits in 9..10 (1 for a dark LED), clock 0x20,
    // mode 0x10; the data line is PA9.
    static std::vector<Write> expected_byte(uint8_t byte, uint32_t mode, uint32_t leds) {
        const uint32_t mode_bit = mode << 4;
        std::vector<Write> w;
        w.emplace_back(kPdatb, leds | 0x20 | mode_bit);
        for (unsigned i = 0; i < 8; ++i) {
            w.emplace_back(kPdatb, leds | mode_bit);
            w.emplace_back(kPdata, (uint32_t(byte) >> i) << 9);
            w.emplace_back(kPdatb, leds | 0x20 | mode_bit);
        }
        w.emplace_back(kPdatb, leds | 0x30);
        return w;
    }

    std::vector<Write> writes;
};

TEST_F(L3Test, InitMakesTheLinesOutputsAndIdlesTheBus) {
    write(reg::CLKCON, read(reg::CLKCON) & ~0x480u);
    call("L3_init");
    EXPECT_EQ(writes, (std::vector<Write>{{kPdatb, 0x630}})); // no PDATA write
    EXPECT_EQ(read(reg::PCONA) & 0x200, 0u);
    EXPECT_EQ(read(reg::PCONB) & 0x30, 0u);
    EXPECT_EQ(read(reg::CLKCON) & 0x480, 0x480u);
}

TEST_F(L3Test, ByteWritesCarryTheLedsInEachState) {
    call("L3_init");
    struct Case {
        const char *leds_lit;
        std::vector<uint32_t> lit; // LEDs switched on before the byte
        uint32_t led_bits;
    };
    const Case cases[] = {
        {"none", {}, 0x600},
        {"left", {kLeft}, 0x400},
        {"right", {kRight}, 0x200},
        {"both", {kLeft, kRight}, 0x000},
    };
    for (const Case &c : cases) {
        call("led_off", {kLeft | kRight});
        for (uint32_t led : c.lit)
            call("led_on", {led});
        for (uint32_t mode : {kAddressMode, kDataMode}) {
            const size_t led_changes = board.leds().history().size();
            writes.clear();
            call("L3_putByte", {0x16, mode});
            EXPECT_EQ(writes, expected_byte(0x16, mode, c.led_bits))
                << "LEDs lit: " << c.leds_lit << ", mode " << mode;
            // The LEDs never flicker while the byte goes out.
            EXPECT_EQ(board.leds().history().size(), led_changes) << c.leds_lit;
            EXPECT_EQ((read(reg::PDATB) >> 9) & 3, c.led_bits >> 9) << c.leds_lit;
        }
    }
}

TEST_F(L3Test, DataLineCarriesTheByteLsbFirst) {
    call("L3_init");
    writes.clear();
    call("L3_putByte", {0x16, kAddressMode});
    std::vector<uint32_t> pdata;
    for (const auto &[offset, value] : writes)
        if (offset == kPdata)
            pdata.push_back(value);
    EXPECT_EQ(pdata, (std::vector<uint32_t>{0x2C00, 0x1600, 0xA00, 0x400, 0x200, 0, 0, 0}));
}

TEST_F(L3Test, TheCodecReceivesTheBytesInTheirModes) {
    call("L3_init");
    call("L3_putByte", {0x14, kAddressMode});
    call("L3_putByte", {0x1F, kDataMode});
    call("L3_putByte", {0x2A, kDataMode});
    const auto &bytes = board.codec().bytes();
    ASSERT_EQ(bytes.size(), 3u);
    EXPECT_TRUE(bytes[0].address);
    EXPECT_EQ(bytes[0].value, 0x14);
    EXPECT_FALSE(bytes[1].address);
    EXPECT_EQ(bytes[1].value, 0x1F);
    EXPECT_EQ(bytes[2].value, 0x2A);
    EXPECT_EQ(board.codec().state().volume, 0x2A);
    // The bus's timing satisfies the codec: it has nothing to say about it.
    for (const std::string &message : board.log().messages())
        EXPECT_EQ(message.rfind("codec:", 0), std::string::npos) << message;
}

} // namespace
} // namespace vorn::testing
