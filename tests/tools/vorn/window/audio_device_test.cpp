// Opening the sound devices says nothing on stderr of its own: where there is no device, the
// caller gets the error to report in one line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "tools/vorn/window/audio_device.h"

namespace vorn::window {
namespace {

// What the process wrote on stderr while `body` ran.
template <typename Body> std::string stderr_of(Body body) {
    std::fflush(stderr);
    char path[] = "/tmp/vorn-audio-device-XXXXXX";
    const int file = mkstemp(path);
    const int saved = dup(2);
    dup2(file, 2);
    body();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(file);
    std::ifstream in(path);
    std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    unlink(path);
    return text;
}

TEST(AudioDeviceTest, OpeningSaysNothingOnStderr) {
    for (const bool capture : {false, true}) {
        SCOPED_TRACE(capture ? "capture" : "playback");
        std::string error;
        SDL_AudioDeviceID device = 0;
        const std::string said =
            stderr_of([&] { device = open_audio_device(capture, 15625, 256, error); });
        close_audio_device(device);
        EXPECT_EQ(said, "");
        EXPECT_TRUE(device != 0 || !error.empty());
    }
}

} // namespace
} // namespace vorn::window
