// From power-up to the speaker: the image starts, sets up the codec and the IIS and runs its
// tick; with three preset tracks switched on, the WAV file the board writes holds their mix at
// the times their set steps give, scaled by the codec's volume, frame for frame against a
// reference sequencer run beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <sndfile.h>

#include "board/audio/wav_sink.h"
#include "board/board.h"
#include "board/bring_up.h"
#include "support/files.h"
#include "support/host_call.h"
#include "support/preset_tracks.h"
#include "support/reference_sequencer.h"
#include "support/checked_board.h"

namespace vorn::testing {
namespace {

constexpr unsigned kTracksOn[] = {0, 2, 12};

// The codec's volume: codes 0 and 1 are 0 dB, then 1 dB less a step (its data sheet).
double gain_of_code(unsigned code) {
    return code <= 1 ? 1.0 : std::pow(10.0, -double(code - 1) / 20.0);
}

int16_t scaled(int16_t sample, double gain) {
    const double v = std::round(sample * gain); // halves away from zero
    return int16_t(std::clamp(v, -32768.0, 32767.0));
}

std::vector<Frame> read_wav(const std::string &path, int *rate) {
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f)
        throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    std::vector<int16_t> samples(size_t(info.frames) * info.channels);
    sf_readf_short(f, samples.data(), info.frames);
    sf_close(f);
    *rate = info.samplerate;
    std::vector<Frame> frames(size_t(info.frames));
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = {samples[2 * i], samples[2 * i + 1]};
    return frames;
}

class AudioPlayback : public ::testing::Test {
  protected:
    AudioPlayback() : board(checked_board(false, false)) {}

    // Pseudo-random samples for the preset slots of the tracks switched on.
    void place_samples() {
        std::mt19937 rng(1234);
        std::uniform_int_distribution<int> sample(-20000, 20000);
        for (unsigned k : kTracksOn) {
            const PresetTrack &p = kPresetTracks[k];
            std::vector<Frame> frames(p.length / kFrameBytes);
            std::vector<uint8_t> bytes;
            for (Frame &f : frames) {
                f = {int16_t(sample(rng)), int16_t(sample(rng))};
                for (int16_t s : {f.ch0, f.ch1}) {
                    bytes.push_back(uint8_t(uint16_t(s)));
                    bytes.push_back(uint8_t(uint16_t(s) >> 8));
                }
            }
            board.memory().write(p.saddr, bytes.data(), uint32_t(bytes.size()));
            bank.add(p.saddr, std::move(frames));
        }
    }

    // The reference takes the firmware's step clock as it stands, and the preset table.
    void start_reference() {
        ref.tracks = preset_table();
        ref.ticks_left = board.memory().read16(bring_up::firmware(board).ticks);
        ref.step = board.memory().read8(bring_up::firmware(board).slot_number);
        for (unsigned k : kTracksOn) {
            ref.tracks[k].on = 1;
            board.memory().write8(bring_up::track_address(board, k) + contract::kTrackOn, 1);
        }
    }

    Board board;
    SampleBank bank;
    ReferenceSequencer ref;
    std::vector<uint64_t> cycles; // when each frame of the WAV was played
    uint64_t volume_byte_at = 0;  // when the codec took the new volume
};

TEST_F(AudioPlayback, TheWavHoldsTheMixOfThePatternScaledByTheVolume) {
    place_samples();
    bring_up::boot(board);                              // stops in the main loop, between two ticks
    const unsigned queued = board.iis().tx_count() / 2; // frames of earlier, silent ticks
    // (The IIS starts a little before the tick does, so start-up had a few empty frames.)
    const uint64_t underruns = board.iis().tx_underruns();
    const TestDirectory dir("vorn-audio-playback");
    const std::string path = (dir.path() / "played.wav").string();
    {
        WavSink wav(path, 15625);
        board.on_audio_frame = [&](const AudioFrame &f) {
            wav.write(f.left, f.right);
            cycles.push_back(f.cycle);
        };
        start_reference();
        board.run_for(2.0);
        // Then the volume menu's call: 40 is attenuation code 23.
        call_function(board, "uda1341ts_setvol", {40});
        volume_byte_at = board.codec().bytes().back().cycle;
        board.run_for(1.0);
        board.on_audio_frame = nullptr;
    }
    ASSERT_FALSE(board.fault().has_value()) << board.fault()->message;
    EXPECT_EQ(board.iis().tx_underruns(), underruns) << "the tick fell behind the codec";

    int rate = 0;
    const std::vector<Frame> wav = read_wav(path, &rate);
    EXPECT_EQ(rate, 15625);
    ASSERT_GT(wav.size(), 46000u);
    for (unsigned i = 0; i < queued; ++i)
        ASSERT_EQ(wav[i].ch0, 0) << "frame " << i;

    // Frames played after the codec took the volume byte are attenuated.
    ASSERT_EQ(cycles.size(), wav.size());
    size_t sounding = 0, quiet_frames = 0;
    for (size_t frame = queued; frame < wav.size(); ++frame) {
        const int16_t out = ref.tick(bank);
        const bool quiet = cycles[frame] >= volume_byte_at;
        const int16_t expected = scaled(out, quiet ? gain_of_code(23) : 1.0);
        ASSERT_EQ(wav[frame].ch0, expected) << "frame " << frame << ", step " << ref.step;
        ASSERT_EQ(wav[frame].ch1, expected) << "frame " << frame;
        sounding += out != 0;
        quiet_frames += quiet;
    }
    EXPECT_NEAR(double(quiet_frames), 15625.0, 20.0);
    // Tracks 0, 2 and 12 start on steps 16/19, 0/3 and every fourth: most frames sound.
    EXPECT_GT(sounding, wav.size() / 2);
}

} // namespace
} // namespace vorn::testing
