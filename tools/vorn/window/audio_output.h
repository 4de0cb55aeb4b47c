// Live sound: the codec's frames to the host's default output device through SDL's queue
// (S16 stereo at the codec's rate; SDL converts when the device wants another). The queue's
// length is the front end's clock: it runs the board while the queue is short and waits while
// it is long. Playback starts once the first `start_seconds` are queued; after that, each time
// the queue is found empty counts as an underrun (once per gap).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <SDL.h>

namespace vorn::window {

class AudioOutput {
  public:
    // Opens the device; ok() is false (and error() says why) when none opens.
    AudioOutput(unsigned frame_rate, double start_seconds);
    ~AudioOutput();
    AudioOutput(const AudioOutput &) = delete;
    AudioOutput &operator=(const AudioOutput &) = delete;

    bool ok() const { return device_ != 0; }
    const std::string &error() const { return error_; }
    unsigned frame_rate() const { return frame_rate_; }

    void push(int16_t left, int16_t right) {
        pending_.push_back(left);
        pending_.push_back(right);
    }
    // Frames pushed so far.
    uint64_t frames_pushed() const { return pushed_ / 2 + pending_.size() / 2; }
    // Hands what was pushed to the device; starts playback once enough is queued.
    void flush();
    // Seconds of sound queued and not yet played.
    double queued_seconds() const;
    // Looks at the queue: an underrun if it is empty while playing.
    void check();
    uint64_t underruns() const { return underruns_; }
    bool playing() const { return playing_; }

  private:
    unsigned frame_rate_;
    double start_seconds_;
    SDL_AudioDeviceID device_ = 0;
    std::string error_;
    std::vector<int16_t> pending_;
    uint64_t pushed_ = 0; // samples handed to SDL
    bool playing_ = false;
    bool starved_ = false;
    uint64_t underruns_ = 0;
};

} // namespace vorn::window
