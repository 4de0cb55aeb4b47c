/*
 * Computes audio one double at a time. Sources and filters keep their state between calls, so each
 * voice needs its own Oscillator, Noise, Svf or OnePole and must call it once per frame, in order.
 * Envelopes are pure functions of time for a caller to multiply in. Finished buffers can be mixed,
 * normalized and faded in place, and to_frames turns one into bytes, clipping whatever lies beyond
 * full scale.
 */
#include "tools/assets/synth.h"

#include <algorithm>
#include <cmath>

namespace vorn::assets {

namespace {

// The residual of a band-limited step at phase t (in cycles) for a phase increment dt.
double blep(double t, double dt) {
    // The two branches cover one sample on either side of the wrap: the residual runs from -1 at t
    // = 0 to 0 at t = dt, and from 0 at 1 - dt to nearly 1 just before the wrap. With dt = 0
    // neither branch is taken, so nothing is divided by zero.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}

} // namespace

double note_hz(int midi) {
    return 440.0 * std::pow(2.0, (midi - 69) / 12.0);
}

double Noise::next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return double(state_) / 2147483648.0 - 1.0;
}

double Oscillator::advance(double hz) {
    // Clamping to half a cycle per sample means a single subtraction wraps the phase.
    dt_ = std::clamp(hz / kRate, 0.0, 0.5);
    const double p = phase_;
    phase_ += dt_;
    if (phase_ >= 1.0)
        phase_ -= 1.0;
    return p;
}

double Oscillator::sine(double hz) {
    return std::sin(2.0 * kPi * advance(hz));
}

double Oscillator::saw(double hz) {
    const double p = advance(hz);
    return 2.0 * p - 1.0 - blep(p, dt_);
}

double Oscillator::square(double hz, double width) {
    const double p = advance(hz);
    double v = p < width ? 1.0 : -1.0;
    v += blep(p, dt_);
    // q is the phase counted from the falling edge: with width 0.25, p = 0.25 gives 1.0, wrapped
    // to 0.
    double q = p + 1.0 - width;
    if (q >= 1.0)
        q -= 1.0;
    v -= blep(q, dt_);
    return v;
}

Svf::Out Svf::process(double x, double cutoff_hz, double q) {
    // Capping the cutoff at 7200 Hz keeps tan() short of its pole at 8000 Hz.
    const double g = std::tan(kPi * std::clamp(cutoff_hz, 10.0, 0.45 * kRate) / kRate);
    const double k = 1.0 / std::max(q, 0.05);
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const double a2 = g * a1;
    const double a3 = g * a2;
    const double v3 = x - s2_;
    const double v1 = a1 * s1_ + a2 * v3;
    const double v2 = s2_ + a2 * s1_ + a3 * v3;
    s1_ = 2.0 * v1 - s1_;
    s2_ = 2.0 * v2 - s2_;
    return {v2, v1, x - k * v1 - v2};
}

double OnePole::lowpass(double x, double cutoff_hz) {
    const double a = 1.0 - std::exp(-2.0 * kPi * cutoff_hz / kRate);
    z_ += a * (x - z_);
    return z_;
}

double decay(double t, double tau) {
    return t < 0 ? 0.0 : std::exp(-t / tau);
}

double attack_decay(double t, double attack, double tau) {
    if (t < 0)
        return 0.0;
    if (t < attack)
        return t / attack;
    return std::exp(-(t - attack) / tau);
}

double note_envelope(double t, double attack, double tau, double sustain, double gate,
                     double release) {
    auto held = [&](double u) {
        if (u < attack)
            return u / attack;
        return sustain + (1.0 - sustain) * std::exp(-(u - attack) / tau);
    };
    if (t < 0)
        return 0.0;
    if (t < gate)
        return held(t);
    if (t < gate + release) {
        // A cosine release from the level reached at the gate, so the note ends without a click.
        const double x = (t - gate) / release;
        // With attack 0.01 and gate 0.005 the release starts from 0.5, not from full level.
        return held(gate) * 0.5 * (1.0 + std::cos(kPi * x));
    }
    return 0.0;
}

double drive(double x, double amount) {
    return std::tanh(amount * x) / std::tanh(amount);
}

void mix_into(Signal &dst, const Signal &src, size_t at, double gain) {
    for (size_t i = 0; i < src.size() && at + i < dst.size(); ++i)
        dst[at + i] += gain * src[i];
}

double peak(const Signal &s) {
    double p = 0;
    for (double v : s)
        p = std::max(p, std::fabs(v));
    return p;
}

void normalize(Signal &s, double peak_db) {
    const double p = peak(s);
    if (p == 0)
        return;
    const double gain = std::pow(10.0, peak_db / 20.0) / p;
    for (double &v : s)
        v *= gain;
}

void fade_out(Signal &s, double seconds) {
    const size_t n = std::min(s.size(), frames_of(seconds));
    const size_t start = s.size() - n;
    // Counting from i + 1 makes the last factor 0.5 * (1 + cos(pi)) = 0.
    for (size_t i = 0; i < n; ++i)
        s[start + i] *= 0.5 * (1.0 + std::cos(kPi * double(i + 1) / double(n)));
}

std::vector<uint8_t> to_frames(const Signal &s) {
    std::vector<uint8_t> out(s.size() * 4);
    for (size_t i = 0; i < s.size(); ++i) {
        // 0.5 gives 16383.5, rounded to 16384 or 0x4000, stored low byte first as 00 40 00 40.
        const long v = std::clamp(std::lround(s[i] * 32767.0), -32768L, 32767L);
        const auto u = uint16_t(int16_t(v));
        for (unsigned ch = 0; ch < 2; ++ch) {
            out[4 * i + 2 * ch] = uint8_t(u & 0xFF);
            out[4 * i + 2 * ch + 1] = uint8_t(u >> 8);
        }
    }
    return out;
}

} // namespace vorn::assets
