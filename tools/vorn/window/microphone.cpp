/*
 * Moves captured sound from SDL's queue into a FIFO of stereo frames, which pull fills in blocks
 * and next empties one frame at a time.
 */
#include "tools/vorn/window/microphone.h"

#include "tools/vorn/window/audio_device.h"

namespace vorn::window {

Microphone::Microphone(unsigned frame_rate) : frame_rate_(frame_rate) {
    device_ = open_audio_device(true, frame_rate, 256, error_);
    // SDL opens a device paused, so capture starts only here.
    if (device_ != 0)
        SDL_PauseAudioDevice(device_, 0);
}

Microphone::~Microphone() {
    close_audio_device(device_);
}

void Microphone::pull() {
    if (device_ == 0)
        return;
    int16_t samples[1024];
    Uint32 got;
    // SDL counts bytes: a full buffer of 2048 holds 512 frames of 4 bytes.
    while ((got = SDL_DequeueAudio(device_, samples, sizeof samples)) >= 4) {
        for (Uint32 i = 0; i + 1 < got / 2; i += 2)
            frames_.emplace_back(samples[i], samples[i + 1]);
    }
    // More than a quarter of a second behind: drop the oldest, the board is late.
    while (frames_.size() > frame_rate_ / 4)
        frames_.pop_front();
}

std::pair<int16_t, int16_t> Microphone::next() {
    if (frames_.empty())
        return {0, 0};
    const auto frame = frames_.front();
    frames_.pop_front();
    return frame;
}

} // namespace vorn::window
