// A trace of the board read by the tools a user has: sigrok-cli's VCD input and protocol
// decoders give the start-up banner's bytes from uart0.txd and the codec's samples from the
// iis lines, as the board itself sent them; GTKWave's vcd2fst converts the files. Also the
// L3 bytes of the codec's set-up, read off the l3 lines, and timer 0's reloads, one tick
// apart. One board run for all: the start-up traced from power-up, then a sounding track
// traced for a short window (at the 1 ns time scale, sigrok reads a sample a nanosecond).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/bring_up.h"
#include "board/trace/board_trace.h"
#include "support/files.h"
#include "support/preset_tracks.h"
#include "support/vcd_trace.h"
#include "support/checked_board.h"

namespace vorn::testing {
namespace {

constexpr unsigned kSoundingTrack = 12; // set on every fourth step
constexpr double kSoundWindow = 0.004;  // seconds of the iis trace
constexpr const char *kTyped = "Vorn?\r";

bool have(const std::string &program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

CommandResult run(const std::string &command) {
    CommandResult result{-1, "", ""};
    std::FILE *pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.out.append(buffer, n);
    const int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

// The values of the annotations sigrok-cli prints, "DECODER: [Class: ]HEX" a line.
std::vector<std::string> annotations(const std::string &out, const std::string &prefix) {
    std::vector<std::string> values;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            values.push_back(line.substr(prefix.size()));
    return values;
}

class TraceClientsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        scratch = std::make_unique<TestDirectory>("vorn-trace-clients");
        dir = scratch->path();
        board = std::make_unique<Board>(checked_board(false, true));
        Board &b = *board;
        {
            TraceOptions start;
            start.path = startup_vcd();
            start.groups = {"uart0", "l3", "timers", "cpu"};
            BoardTrace trace(b, start);
            bring_up::boot(b);
            b.console().type(kTyped);
            b.run_for(0.002); // a few ticks, and the typed bytes
            handler_cycles = b.cpu().handler_cycles();
            trace.finish();
        }
        place_sound();
        ASSERT_TRUE(b.run_until(
            [&] {
                for (const AudioFrame &f : b.audio_out())
                    if (f.left != 0)
                        return true;
                return false;
            },
            3.0));
        b.clear_audio_out();
        // The codec's input: a count, each frame's pair kept as it goes in.
        b.codec().set_input([] {
            const auto n = int16_t(heard_in.size());
            heard_in.push_back(int16_t(n * 37));
            heard_in.push_back(int16_t(-n * 53));
            return std::pair<int16_t, int16_t>{int16_t(n * 37), int16_t(-n * 53)};
        });
        TraceOptions sound;
        sound.path = sound_vcd();
        sound.groups = {"iis"};
        sound.window = {b.seconds(), b.seconds() + kSoundWindow};
        sound_from_ns = uint64_t(sound.window.from * 1e9 + 0.5);
        BoardTrace trace(b, sound);
        b.run_for(kSoundWindow + 0.001);
        trace.finish();
        ASSERT_FALSE(b.fault().has_value()) << b.fault()->message;
    }
    static void TearDownTestSuite() {
        board.reset();
        scratch.reset();
    }

    // Pseudo-random samples in the sounding track's slot, and the track on.
    static void place_sound() {
        const PresetTrack &p = kPresetTracks[kSoundingTrack];
        std::mt19937 rng(17);
        std::uniform_int_distribution<int> byte(0, 255);
        std::vector<uint8_t> bytes(p.length);
        for (uint8_t &v : bytes)
            v = uint8_t(byte(rng));
        board->memory().write(p.saddr, bytes.data(), uint32_t(bytes.size()));
        board->memory().write8(bring_up::track_address(*board, kSoundingTrack) + contract::kTrackOn,
                               1);
    }

    static std::string startup_vcd() { return (dir / "startup.vcd").string(); }
    static std::string sound_vcd() { return (dir / "sound.vcd").string(); }

    // What sigrok-cli decodes from a VCD file, from `skip_ns` on, at 1 GHz / `downsample`.
    static CommandResult sigrok(const std::string &vcd, uint64_t skip_ns, unsigned downsample,
                                const std::string &decoder, const std::string &annotation) {
        return run("sigrok-cli -I vcd:skip=" + std::to_string(skip_ns) +
                   ":downsample=" + std::to_string(downsample) + " -i '" + vcd + "' -P " + decoder +
                   " -A " + annotation);
    }

    static std::unique_ptr<TestDirectory> scratch;
    static std::filesystem::path dir;
    static std::unique_ptr<Board> board;
    static uint64_t sound_from_ns;
    static uint64_t handler_cycles;       // in IRQ or FIQ handlers, up to the start-up trace's end
    static std::vector<int16_t> heard_in; // the codec's input samples, channel 0 then 1
};

std::unique_ptr<TestDirectory> TraceClientsTest::scratch;
std::filesystem::path TraceClientsTest::dir;
std::unique_ptr<Board> TraceClientsTest::board;
uint64_t TraceClientsTest::sound_from_ns = 0;
uint64_t TraceClientsTest::handler_cycles = 0;
std::vector<int16_t> TraceClientsTest::heard_in;

// The bytes sigrok's UART decoder reads on one of uart0's pins, at the line rate the firmware
// programmed: MCLK / 16 / (UBRDIV0 + 1).
std::string uart_bytes(const std::string &vcd, Board &board, const char *pin) {
    const uint32_t ubrdiv = board.memory().read32(chip::kUart0.base + Uart::UBRDIV);
    const unsigned baud = unsigned(64'000'000 / 16 / (ubrdiv + 1));
    const CommandResult r = run("sigrok-cli -I vcd:downsample=100 -i '" + vcd +
                                "' -P uart:baudrate=" + std::to_string(baud) + ":rx=" + pin +
                                ":format=hex -A uart=rx-data");
    EXPECT_EQ(r.status, 0) << r.out;
    std::string decoded;
    for (const std::string &hex : annotations(r.out, "uart-1: "))
        decoded += char(std::stoi(hex, nullptr, 16));
    return decoded;
}

TEST_F(TraceClientsTest, SigrokDecodesTheBannerFromUart0TxdAndWhatWasTypedFromRxd) {
    if (!have("sigrok-cli"))
        GTEST_SKIP() << "sigrok-cli is not installed (scripts/dev installs it)";
    const std::string &banner = board->console().text();
    ASSERT_GT(banner.size(), 200u);
    EXPECT_EQ(uart_bytes(startup_vcd(), *board, "txd"), banner);
    EXPECT_EQ(uart_bytes(startup_vcd(), *board, "rxd"), kTyped);
}

// The samples sigrok's I2S decoder reads from the iis lines, channel 0 then 1.
std::vector<int16_t> i2s_samples(const CommandResult &r) {
    std::vector<int16_t> decoded;
    for (const std::string &line : annotations(r.out, "i2s-1: ")) {
        const size_t colon = line.find(": ");
        if (colon != std::string::npos)
            decoded.push_back(int16_t(std::stoul(line.substr(colon + 2), nullptr, 16)));
    }
    return decoded;
}

// The decoder starts on the first whole word it sees and the window cuts the last frame: what
// it read is all of `expected` but for a word or two at each end.
void expect_run_of(const std::vector<int16_t> &decoded, const std::vector<int16_t> &expected) {
    ASSERT_GT(expected.size(), 100u);
    ASSERT_GE(decoded.size() + 4, expected.size());
    ASSERT_LE(decoded.size(), expected.size());
    size_t start = 0;
    while (start + decoded.size() <= expected.size() &&
           !std::equal(decoded.begin(), decoded.end(), expected.begin() + long(start)))
        ++start;
    ASSERT_LE(start + decoded.size(), expected.size()) << "the decoded samples are not these";
    EXPECT_LE(start, 2u);
    EXPECT_NE(std::count(decoded.begin(), decoded.end(), 0), long(decoded.size()))
        << "only silence was traced";
}

// 64 MHz / 16 / 256 frames, 32 bit clocks each: 500 kHz, 40 samples a period at 20 MHz.
TEST_F(TraceClientsTest, SigrokDecodesTheCodecsSamplesFromTheIisLines) {
    if (!have("sigrok-cli"))
        GTEST_SKIP() << "sigrok-cli is not installed (scripts/dev installs it)";
    const double until = double(sound_from_ns) * 1e-9 + kSoundWindow;
    // What the board captured of the IIS's output in the window.
    std::vector<int16_t> sent;
    for (const AudioFrame &f : board->audio_out())
        if (board->clock().seconds_at(f.cycle) < until) {
            sent.push_back(f.left);
            sent.push_back(f.right);
        }
    const CommandResult out =
        sigrok(sound_vcd(), sound_from_ns, 50, "i2s:sck=sclk:ws=lrck:sd=sdata_out", "i2s");
    ASSERT_EQ(out.status, 0) << out.out;
    expect_run_of(i2s_samples(out), sent);
    // And what the codec's ADC gave, in the frames the window holds.
    const size_t frames_in = sent.size();
    const std::vector<int16_t> in(heard_in.begin(),
                                  heard_in.begin() + long(std::min(frames_in, heard_in.size())));
    const CommandResult r =
        sigrok(sound_vcd(), sound_from_ns, 50, "i2s:sck=sclk:ws=lrck:sd=sdata_in", "i2s");
    ASSERT_EQ(r.status, 0) << r.out;
    expect_run_of(i2s_samples(r), in);
}

// L3MODE low: an address byte; high: data. Eight rising edges of L3CLOCK, LSB first, make a
// byte; a change of L3MODE starts a new one.
std::vector<L3Byte> l3_bytes(const VcdTrace &t) {
    struct Edge {
        uint64_t ns;
        int wire; // 0 mode, 1 clock, 2 data
        bool level;
    };
    std::vector<Edge> edges;
    const char *wires[] = {"l3.l3mode", "l3.l3clock", "l3.l3data"};
    for (int w = 0; w < 3; ++w)
        for (const VcdValue &v : t.values(wires[w]))
            edges.push_back({v.ns, w, v.value == "1"});
    std::stable_sort(edges.begin(), edges.end(),
                     [](const Edge &a, const Edge &b) { return a.ns < b.ns; });
    bool level[3] = {};
    unsigned bits = 0;
    uint8_t shift = 0;
    std::vector<L3Byte> bytes;
    for (const Edge &e : edges) {
        const bool rise = e.wire == 1 && e.level && !level[1];
        if (e.wire == 0 && e.level != level[0])
            bits = shift = 0;
        level[e.wire] = e.level;
        if (!rise)
            continue;
        shift = uint8_t(shift >> 1 | (level[2] ? 0x80 : 0));
        if (++bits == 8) {
            bytes.push_back({e.ns, !level[0], shift});
            bits = shift = 0;
        }
    }
    return bytes;
}

TEST_F(TraceClientsTest, TheL3LinesCarryTheCodecsSetUpBytes) {
    const std::vector<L3Byte> traced = l3_bytes(parse_vcd(file_text(startup_vcd())));
    const std::vector<L3Byte> &heard = board->codec().bytes();
    ASSERT_GT(heard.size(), 2u);
    ASSERT_EQ(traced.size(), heard.size());
    for (size_t i = 0; i < heard.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(traced[i].address, heard[i].address);
        EXPECT_EQ(traced[i].value, heard[i].value);
        EXPECT_NEAR(double(traced[i].cycle), board->clock().seconds_at(heard[i].cycle) * 1e9, 1.0);
    }
}

TEST_F(TraceClientsTest, TimerZeroReloadsOneTickApart) {
    const VcdTrace t = parse_vcd(file_text(startup_vcd()));
    EXPECT_TRUE(t.ordered);
    const std::vector<VcdValue> &reloads = t.values("timers.reload0");
    ASSERT_GT(reloads.size(), 20u);
    // (TCNTB0 + 1) ticks of (prescaler + 1) x divider cycles at 64 MHz.
    const uint32_t tcntb = board->memory().read32(chip::kTimers.base + Timers::TCNTB0) & 0xFFFF;
    const double period_ns = double((tcntb + 1) * board->timers().tick_cycles(0)) / 64e6 * 1e9;
    for (size_t i = 1; i < reloads.size(); ++i)
        ASSERT_NEAR(double(reloads[i].ns - reloads[i - 1].ns), period_ns, 1.0) << i;
    EXPECT_TRUE(t.values("timers.reload1").empty()) << "timer 1 does not run";
}

// Timer 0's handler runs in IRQ mode (18) from the supervisor's main loop (19); the time the
// wire is high adds up to the cycles the CPU counts in handlers.
TEST_F(TraceClientsTest, TheHandlerWireSpansTheInterruptHandlers) {
    const VcdTrace t = parse_vcd(file_text(startup_vcd()));
    const std::vector<VcdValue> &handler = t.values("cpu.handler");
    const std::vector<VcdValue> &mode = t.values("cpu.mode");
    ASSERT_GT(handler.size(), 40u);
    const auto mode_at = [&](uint64_t ns) {
        std::string value;
        for (const VcdValue &v : mode)
            if (v.ns <= ns)
                value = v.value;
        return value;
    };
    uint64_t high_ns = 0, spans = 0;
    for (size_t i = 1; i < handler.size(); ++i) {
        SCOPED_TRACE(handler[i].ns);
        const bool rise = handler[i].value == "1";
        EXPECT_EQ(mode_at(handler[i].ns), rise ? "18" : "19");
        if (rise) {
            const uint64_t end = i + 1 < handler.size() ? handler[i + 1].ns : t.last_ns;
            high_ns += end - handler[i].ns;
            ++spans;
        }
    }
    // 64 MHz: 15.625 ns a cycle; each edge rounded to the nanosecond.
    EXPECT_NEAR(double(high_ns), double(handler_cycles) * 15.625, double(spans));
}

TEST_F(TraceClientsTest, GtkwavesVcd2fstConvertsTheTraces) {
    if (!have("vcd2fst"))
        GTEST_SKIP() << "vcd2fst (GTKWave) is not installed (scripts/dev installs it)";
    for (const std::string &vcd : {startup_vcd(), sound_vcd()}) {
        SCOPED_TRACE(vcd);
        const std::string fst = vcd + ".fst";
        const CommandResult r = run("vcd2fst '" + vcd + "' '" + fst + "'");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out.find("rror"), std::string::npos) << r.out;
        EXPECT_GT(file_text(fst).size(), 100u);
    }
}

} // namespace
} // namespace vorn::testing
