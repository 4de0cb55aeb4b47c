// The host's microphone as the codec's analogue input: SDL's capture device at the codec's
// rate, S16 stereo, its frames kept in a short FIFO that the codec draws from frame by frame.
// When the FIFO runs dry (the capture lags the board) the codec hears silence.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include <SDL.h>

namespace vorn::window {

class Microphone {
  public:
    // Opens the default capture device; ok() is false (and error() says why) when none opens.
    explicit Microphone(unsigned frame_rate);
    ~Microphone();
    Microphone(const Microphone &) = delete;
    Microphone &operator=(const Microphone &) = delete;

    bool ok() const { return device_ != 0; }
    const std::string &error() const { return error_; }

    // Takes what the device has captured since the last call.
    void pull();
    // The next frame for the codec.
    std::pair<int16_t, int16_t> next();

  private:
    unsigned frame_rate_;
    SDL_AudioDeviceID device_ = 0;
    std::string error_;
    std::deque<std::pair<int16_t, int16_t>> frames_;
};

} // namespace vorn::window
