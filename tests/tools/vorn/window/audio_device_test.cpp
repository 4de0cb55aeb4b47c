// Opening the sound devices says nothing on stderr of its own: where there is no device, the
// caller gets the error to report in one line.
#include <gtest/gtest.h>

#include <string>

#include "support/environment.h"
#include "tools/vorn/window/audio_device.h"

namespace vorn::window {
namespace {

TEST(AudioDeviceTest, OpeningSaysNothingOnStderr) {
    // On ALSA, whose own messages the device code silences. SDL's first choice, PulseAudio,
    // would leave its runtime files in HOME and TMPDIR.
    const testing::ScopedVariable driver("SDL_AUDIODRIVER", "alsa");
    for (const bool capture : {false, true}) {
        SCOPED_TRACE(capture ? "capture" : "playback");
        std::string error;
        ::testing::internal::CaptureStderr();
        const SDL_AudioDeviceID device = open_audio_device(capture, 15625, 256, error);
        const std::string said = ::testing::internal::GetCapturedStderr();
        close_audio_device(device);
        EXPECT_EQ(said, "");
        EXPECT_TRUE(device != 0 || !error.empty());
    }
}

} // namespace
} // namespace vorn::window
