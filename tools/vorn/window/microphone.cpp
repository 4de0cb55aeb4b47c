#include "tools/vorn/window/microphone.h"

namespace vorn::window {

Microphone::Microphone(unsigned frame_rate) : frame_rate_(frame_rate) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error_ = SDL_GetError();
        return;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = int(frame_rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 256;
    device_ = SDL_OpenAudioDevice(nullptr, 1, &want, &have, 0);
    if (device_ == 0) {
        error_ = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    SDL_PauseAudioDevice(device_, 0);
}

Microphone::~Microphone() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

void Microphone::pull() {
    if (device_ == 0)
        return;
    int16_t samples[1024];
    Uint32 got;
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
