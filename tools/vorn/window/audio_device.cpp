#include "tools/vorn/window/audio_device.h"

namespace vorn::window {

SDL_AudioDeviceID open_audio_device(bool capture, unsigned frame_rate, uint16_t buffer_frames,
                                    std::string &error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return 0;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = int(frame_rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = buffer_frames;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, capture ? 1 : 0, &want, &have, 0);
    if (device == 0) {
        error = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    return device;
}

void close_audio_device(SDL_AudioDeviceID device) {
    if (device == 0)
        return;
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

} // namespace vorn::window
