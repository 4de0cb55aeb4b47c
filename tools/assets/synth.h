// The building blocks of the preset sounds: a seeded noise source, band-limited oscillators,
// envelopes, a state-variable filter and the buffer operations that fit a sound to its slot.
// Everything is plain arithmetic on doubles, so a sound comes out the same on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorn::assets {

constexpr double kRate = 16000.0; // the tick's frame rate
constexpr double kPi = 3.14159265358979323846;

using Signal = std::vector<double>; // mono, full scale +-1

inline double seconds_of(size_t frame) {
    return double(frame) / kRate;
}
inline size_t frames_of(double seconds) {
    return size_t(seconds * kRate + 0.5);
}
// Equal temperament, A4 = 440 Hz.
double note_hz(int midi);

// xorshift32: white noise that is the same for the same seed.
class Noise {
  public:
    explicit Noise(uint32_t seed) : state_(seed ? seed : 0x9E3779B9u) {}
    double next(); // uniform in [-1, 1)

  private:
    uint32_t state_;
};

// Phase accumulator with polyBLEP corrections on the steps, so the saw and square stay clean
// up to the 8 kHz limit of the tick's rate.
class Oscillator {
  public:
    explicit Oscillator(double phase = 0) : phase_(phase) {}
    double sine(double hz);
    double saw(double hz);
    double square(double hz, double width = 0.5);

  private:
    double advance(double hz); // the phase before the step; sets dt_
    double phase_, dt_ = 0;
};

// Topology-preserving state-variable filter (trapezoidal integrators): stable under fast
// cutoff sweeps, which the filter envelopes need.
class Svf {
  public:
    struct Out {
        double low, band, high;
    };
    Out process(double x, double cutoff_hz, double q);

  private:
    double s1_ = 0, s2_ = 0;
};

// First-order sections, for gentle tone shaping and removing DC.
class OnePole {
  public:
    double lowpass(double x, double cutoff_hz);
    double highpass(double x, double cutoff_hz) { return x - lowpass(x, cutoff_hz); }

  private:
    double z_ = 0;
};

// exp(-t / tau).
double decay(double t, double tau);
// A linear attack of `attack` seconds into an exponential decay.
double attack_decay(double t, double attack, double tau);
// A held note: attack, exponential fall towards `sustain` with `tau`, then a release of
// `release` seconds after `gate`; 0 outside.
double note_envelope(double t, double attack, double tau, double sustain, double gate,
                     double release);
// Soft saturation that leaves small signals alone.
double drive(double x, double amount);

// `src` added into `dst` from frame `at` on, scaled; what falls past the end is dropped.
void mix_into(Signal &dst, const Signal &src, size_t at, double gain = 1.0);
// Scales so the largest magnitude is `peak_db` below full scale (silence stays silent).
void normalize(Signal &s, double peak_db);
// A raised-cosine fade over the last `seconds`, down to exact silence at the end.
void fade_out(Signal &s, double seconds);
double peak(const Signal &s);

// Raw frames for the tick: each sample rounded to int16, on channel 0 and channel 1 alike.
std::vector<uint8_t> to_frames(const Signal &s);

} // namespace vorn::assets
