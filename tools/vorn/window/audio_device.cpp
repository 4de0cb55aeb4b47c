#include "tools/vorn/window/audio_device.h"

#include <dlfcn.h>

namespace vorn::window {

namespace {

void ignore_alsa_message(const char *, int, const char *, int, const char *, ...) {}

// ALSA prints its own lines on stderr for every device it cannot open, before SDL tells us
// there is no sound; the failure is reported once, in our words. SDL loads ALSA with dlopen,
// so the library is loaded here first, its handler set, and kept loaded for SDL to share.
void silence_alsa() {
    static const bool silenced = [] {
        void *alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
        if (!alsa)
            return false;
        using Handler = void (*)(const char *, int, const char *, int, const char *, ...);
        const auto set_handler =
            reinterpret_cast<int (*)(Handler)>(dlsym(alsa, "snd_lib_error_set_handler"));
        return set_handler && set_handler(&ignore_alsa_message) == 0;
    }();
    (void)silenced;
}

} // namespace

SDL_AudioDeviceID open_audio_device(bool capture, unsigned frame_rate, uint16_t buffer_frames,
                                    std::string &error) {
    silence_alsa();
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
