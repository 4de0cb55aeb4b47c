#include "tools/vorn/window/audio_output.h"

#include "tools/vorn/window/audio_device.h"

namespace vorn::window {

AudioOutput::AudioOutput(unsigned frame_rate, double start_seconds)
    : frame_rate_(frame_rate), start_seconds_(start_seconds) {
    // The device's own buffer, on top of the queue: 16 ms exactly at 15625 Hz (not a power of
    // two), so that a driver pacing itself in whole milliseconds keeps the rate.
    device_ = open_audio_device(false, frame_rate, uint16_t(frame_rate / 62.5), error_);
}

AudioOutput::~AudioOutput() {
    close_audio_device(device_);
}

void AudioOutput::flush() {
    if (device_ == 0 || pending_.empty())
        return;
    SDL_QueueAudio(device_, pending_.data(), Uint32(pending_.size() * sizeof(int16_t)));
    pushed_ += pending_.size();
    pending_.clear();
    if (!playing_ && queued_seconds() >= start_seconds_) {
        SDL_PauseAudioDevice(device_, 0);
        playing_ = true;
    }
}

double AudioOutput::queued_seconds() const {
    if (device_ == 0)
        return 0;
    return double(SDL_GetQueuedAudioSize(device_)) / (4.0 * frame_rate_);
}

void AudioOutput::check() {
    if (!playing_)
        return;
    const bool empty = SDL_GetQueuedAudioSize(device_) == 0;
    if (empty && !starved_)
        ++underruns_;
    starved_ = empty;
}

} // namespace vorn::window
