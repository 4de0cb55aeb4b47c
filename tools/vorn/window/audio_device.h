// An SDL audio device at the codec's format, 16-bit stereo, for the speaker or the microphone.
#pragma once

#include <cstdint>
#include <string>

#include <SDL.h>

namespace vorn::window {

// Opens the default playback (or capture) device with a buffer of `buffer_frames`, the audio
// subsystem with it. Returns 0 with `error` set if there is none.
SDL_AudioDeviceID open_audio_device(bool capture, unsigned frame_rate, uint16_t buffer_frames,
                                    std::string &error);
// Closes a device open_audio_device opened (0: nothing to do).
void close_audio_device(SDL_AudioDeviceID device);

} // namespace vorn::window
