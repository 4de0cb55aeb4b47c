#include "tools/assets/sounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "board/assets/preset_layout.h"

namespace vorn::assets {

namespace {

constexpr double kStepFrames = kStepSeconds * kRate;

// The six square waves of the classic analogue cymbal circuit, in its frequency ratios.
constexpr std::array<double, 6> kMetalHz = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};

class Metal {
  public:
    explicit Metal(double scale) : scale_(scale) {
        for (size_t i = 0; i < osc_.size(); ++i)
            osc_[i] = Oscillator(0.13 * double(i)); // spread, so the steps do not line up
    }
    double next() {
        double sum = 0;
        for (size_t i = 0; i < osc_.size(); ++i)
            sum += osc_[i].square(kMetalHz[i] * scale_);
        return sum / double(osc_.size());
    }

  private:
    double scale_;
    std::array<Oscillator, 6> osc_;
};

// A sine drum: pitch falling from `bend` times f0, a short noise thump and one inharmonic
// overtone, as a struck membrane.
Signal membrane(size_t frames, double f0, double bend, double tau, double thump, uint32_t seed) {
    Signal s(frames);
    Oscillator body, overtone;
    Noise noise(seed);
    Svf thump_filter;
    for (size_t i = 0; i < frames; ++i) {
        const double t = seconds_of(i);
        const double f = f0 * (1.0 + bend * decay(t, 0.04));
        double v = body.sine(f) * attack_decay(t, 0.001, tau);
        v += 0.22 * overtone.sine(1.59 * f) * decay(t, 0.35 * tau);
        v += thump * thump_filter.process(noise.next(), 900, 0.7).band * decay(t, 0.008);
        s[i] = drive(v, 1.4);
    }
    return s;
}

// A hi-hat: the metal and some noise through a high-pass, under an envelope.
template <typename Envelope> Signal hat(size_t frames, uint32_t seed, Envelope envelope) {
    Signal s(frames);
    Metal metal(1.9);
    Noise noise(seed);
    Svf high, presence;
    for (size_t i = 0; i < frames; ++i) {
        const double t = seconds_of(i);
        const double src = 0.7 * metal.next() + 0.45 * noise.next();
        const double h = high.process(src, 5200, 0.8).high;
        const double p = presence.process(h, 6800, 1.6).band;
        s[i] = (0.7 * h + 0.5 * p) * envelope(t);
    }
    return s;
}

// An electric-piano voice: two-operator FM, the modulation index falling as the note sounds,
// a brief tine at seven times the pitch and a second carrier slightly detuned for width.
Signal electric_piano(double hz, double gate, double release) {
    Signal s(frames_of(gate + release) + 1);
    double carrier = 0, carrier2 = 0;
    Oscillator modulator, tine;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = seconds_of(i);
        const double index = 0.35 + 1.9 * decay(t, 0.28);
        const double m = modulator.sine(hz);
        double v = std::sin(2 * kPi * carrier + index * m);
        v += 0.6 * std::sin(2 * kPi * carrier2 + 0.6 * index * m);
        carrier += hz / kRate;
        carrier2 += hz * 1.0023 / kRate;
        carrier -= std::floor(carrier);
        carrier2 -= std::floor(carrier2);
        if (7 * hz < 0.45 * kRate)
            v += 0.12 * tine.sine(7 * hz) * decay(t, 0.012);
        s[i] = v * note_envelope(t, 0.003, 0.8, 0.0, gate, release);
    }
    return s;
}

struct Note {
    double step;  // start, in steps from the start of the sample
    int midi;     // pitch
    double steps; // held for
};

} // namespace

Signal kick(size_t frames) {
    Signal s(frames);
    Oscillator body;
    Noise noise(0x4B1C4E01);
    Svf click;
    for (size_t i = 0; i < frames; ++i) {
        const double t = seconds_of(i);
        // A fast sweep for the attack, settling near 48 Hz for the boom.
        const double f = 52.0 + 120.0 * decay(t, 0.03) + 260.0 * decay(t, 0.004);
        double v = 1.4 * body.sine(f) * attack_decay(t, 0.001, 0.085);
        v += 0.5 * click.process(noise.next(), 2600, 0.9).band * decay(t, 0.003);
        // Driven hard, so the boom carries harmonics a small speaker can play.
        s[i] = drive(v, 2.6);
    }
    fade_out(s, 0.07);
    return s;
}

Signal snare(size_t frames) {
    Signal s(frames);
    Oscillator head, shell;
    Noise noise(0x5A4E0002);
    Svf wires;
    OnePole soften;
    for (size_t i = 0; i < frames; ++i) {
        const double t = seconds_of(i);
        const double bend = 1.0 + 0.35 * decay(t, 0.01);
        double v = 0.55 * head.sine(185.0 * bend) * decay(t, 0.045);
        v += 0.28 * shell.sine(332.0 * bend) * decay(t, 0.028);
        const double n = soften.lowpass(wires.process(noise.next(), 1700, 0.7).high, 7000);
        v += 0.8 * n * attack_decay(t, 0.0008, 0.062);
        s[i] = drive(v, 1.5);
    }
    fade_out(s, 0.06);
    return s;
}

Signal clap(size_t frames) {
    Signal s(frames);
    Noise noise(0xC1A90003);
    Svf body;
    for (size_t i = 0; i < frames; ++i) {
        const double t = seconds_of(i);
        // Three hands a few milliseconds apart, then the room.
        double env = 0;
        for (double at : {0.0, 0.0095, 0.0185})
            env = std::max(env, attack_decay(t - at, 0.0004, 0.0035));
        env = std::max(env, 0.85 * attack_decay(t - 0.027, 0.0008, 0.038));
        const Svf::Out f = body.process(noise.next(), 1150, 1.3);
        s[i] = (f.band + 0.25 * f.high) * env;
    }
    fade_out(s, 0.035);
    return s;
}

Signal closed_hat(size_t frames) {
    Signal s = hat(frames, 0x4A710004, [](double t) { return attack_decay(t, 0.0004, 0.014); });
    fade_out(s, 0.02);
    return s;
}

Signal open_hat(size_t frames) {
    // The pattern strikes it again every half second: by then it has died away.
    Signal s = hat(frames, 0x09E40005, [](double t) {
        const double choke = t < 0.36   ? 1.0
                             : t < 0.46 ? 0.5 * (1 + std::cos(kPi * (t - 0.36) / 0.1))
                                        : 0.0;
        return attack_decay(t, 0.0006, 0.12) * choke;
    });
    fade_out(s, 0.02);
    return s;
}

Signal low_tom(size_t frames) {
    Signal s = membrane(frames, note_hz(43), 0.55, 0.17, 0.35, 0x70A00006); // G2
    fade_out(s, 0.25);
    return s;
}

Signal high_tom(size_t frames) {
    Signal s = membrane(frames, note_hz(50), 0.45, 0.13, 0.3, 0x70A10007); // D3
    fade_out(s, 0.25);
    return s;
}

Signal congas(size_t frames) {
    struct Hit {
        double step;
        int midi;
        double level, tau, slap;
    };
    // Open high, open low, a muted slap, and a low tone to lead back.
    static constexpr Hit kHits[] = {{0, 64, 1.0, 0.09, 0.15},
                                    {3, 57, 0.8, 0.11, 0.1},
                                    {4, 64, 0.55, 0.025, 0.7},
                                    {6, 59, 0.85, 0.11, 0.1}};
    Signal s(frames);
    uint32_t seed = 0xC0A60008;
    for (const Hit &h : kHits) {
        Signal one(frames_of(0.35));
        Oscillator body;
        Noise noise(seed++);
        Svf slap;
        const double f0 = note_hz(h.midi);
        for (size_t i = 0; i < one.size(); ++i) {
            const double t = seconds_of(i);
            double v =
                body.sine(f0 * (1.0 + 0.12 * decay(t, 0.012))) * attack_decay(t, 0.0008, h.tau);
            v += h.slap * slap.process(noise.next(), 2400, 1.0).band * decay(t, 0.006);
            one[i] = v;
        }
        mix_into(s, one, size_t(h.step * kStepFrames), h.level);
    }
    fade_out(s, 0.1);
    return s;
}

Signal cowbell(size_t frames) {
    Signal s(frames);
    Oscillator a, b;
    Svf tone;
    for (size_t i = 0; i < frames; ++i) {
        const double t = seconds_of(i);
        const double x = a.square(587.3) + b.square(587.3 * 1.4815); // D5 and its partner
        const double env = 0.65 * attack_decay(t, 0.0005, 0.012) + 0.35 * decay(t, 0.1);
        s[i] = tone.process(x, 860, 1.6).band * env;
    }
    fade_out(s, 0.3);
    return s;
}

Signal crash(size_t frames) {
    Signal s(frames);
    Metal metal(2.6);
    Noise noise(0xC3A50009);
    Svf high;
    OnePole darken;
    for (size_t i = 0; i < frames; ++i) {
        const double t = seconds_of(i);
        const double src = 0.55 * noise.next() + 0.6 * metal.next();
        const double h = high.process(src, 3200, 0.6).high;
        // Cymbals darken as they ring.
        const double v = darken.lowpass(h, 3800 + 3800 * decay(t, 0.35));
        s[i] = v * attack_decay(t, 0.002, 0.3);
    }
    fade_out(s, 0.4);
    return s;
}

Signal bass(size_t frames) {
    // A1, up the octave, E2, G2: the riff answers itself when the pattern cuts it short.
    static constexpr Note kRiff[] = {{0, 33, 1.75}, {3, 45, 0.7}, {4, 40, 1.0}, {6, 43, 1.2}};
    constexpr double kRelease = 0.03;
    Signal s(frames);
    for (const Note &n : kRiff) {
        const double hz = note_hz(n.midi), gate = n.steps * kStepSeconds;
        Signal voice(frames_of(gate + kRelease) + 1);
        Oscillator saw1, saw2, sub;
        Svf filter;
        for (size_t i = 0; i < voice.size(); ++i) {
            const double t = seconds_of(i);
            const double x = 0.55 * saw1.saw(hz) + 0.45 * saw2.saw(hz * 1.006) + 0.5 * sub.sine(hz);
            const double cutoff = 170.0 + 1500.0 * decay(t, 0.07);
            const double y = filter.process(x, cutoff, 1.5).low;
            voice[i] = drive(y * note_envelope(t, 0.003, 0.25, 0.7, gate, kRelease), 1.8);
        }
        mix_into(s, voice, size_t(n.step * kStepFrames));
    }
    fade_out(s, 0.02);
    return s;
}

Signal chord_stab(size_t frames) {
    // A minor ninth, short and filtered, with two dotted-eighth echoes, each darker.
    static constexpr int kChord[] = {57, 60, 64, 67, 71};
    Signal dry(frames_of(0.26));
    std::array<Oscillator, 10> osc;
    for (size_t v = 0; v < osc.size(); ++v)
        osc[v] = Oscillator(0.17 * double(v));
    Svf filter;
    for (size_t i = 0; i < dry.size(); ++i) {
        const double t = seconds_of(i);
        double x = 0;
        for (size_t v = 0; v < 5; ++v) {
            const double hz = note_hz(kChord[v]);
            x += osc[2 * v].saw(hz * 0.9965) + osc[2 * v + 1].saw(hz * 1.0035);
        }
        // Shaped before the filter, so its resonance rings with the chord, not the onset.
        const double shaped = x / 10.0 * note_envelope(t, 0.002, 0.1, 0.5, 0.18, 0.06);
        dry[i] = filter.process(shaped, 450.0 + 3300.0 * decay(t, 0.06), 1.2).low;
    }
    Signal s(frames);
    mix_into(s, dry, 0);
    Signal echo = dry;
    OnePole first, second;
    for (double &v : echo)
        v = first.lowpass(v, 2200);
    mix_into(s, echo, size_t(3 * kStepFrames), 0.42);
    for (double &v : echo)
        v = second.lowpass(v, 1400);
    mix_into(s, echo, size_t(6 * kStepFrames), 0.2);
    fade_out(s, 0.03);
    return s;
}

Signal phrase(size_t frames) {
    // Two bars and a half in A minor, rising to A5 and settling on A4.
    static constexpr Note kMelody[] = {
        {0, 69, 3},  {3, 72, 1},  {4, 76, 2},  {6, 74, 2},  {8, 72, 2},  {10, 71, 1}, {11, 72, 1},
        {12, 69, 4}, {16, 76, 3}, {19, 79, 1}, {20, 81, 2}, {22, 79, 2}, {24, 76, 2}, {26, 74, 2},
        {28, 76, 2}, {30, 72, 2}, {32, 74, 2}, {34, 71, 2}, {36, 69, 5}};
    constexpr double kRelease = 0.18;
    Signal dry(frames);
    for (const Note &n : kMelody)
        mix_into(dry, electric_piano(note_hz(n.midi), n.steps * kStepSeconds, kRelease),
                 size_t(n.step * kStepFrames), n.step == 36 ? 0.9 : 0.75);
    // A quiet dotted-eighth echo, softened, for some room.
    Signal s = dry;
    Signal echo = dry;
    OnePole soften;
    for (double &v : echo)
        v = soften.lowpass(v, 2500);
    mix_into(s, echo, size_t(3 * kStepFrames), 0.25);
    fade_out(s, 0.25);
    return s;
}

Signal preset_sound(unsigned track) {
    struct Voice {
        Signal (*render)(size_t);
        double peak_db;
    };
    // Around -6 dBFS for the main parts, the bright ones lower: the tick sums tracks and
    // divides by four, so several at once stay clear of clipping.
    static constexpr std::array<Voice, kTracks> kVoices = {{
        {low_tom, -7},
        {bass, -6},
        {chord_stab, -8},
        {nullptr, 0},
        {congas, -8},
        {cowbell, -11},
        {high_tom, -7},
        {nullptr, 0},
        {crash, -10},
        {closed_hat, -10},
        {open_hat, -11},
        {nullptr, 0},
        {kick, -6},
        {clap, -8},
        {snare, -7},
        {phrase, -6},
    }};
    if (track >= kTracks || kPresetSlots[track].empty())
        throw std::out_of_range("track " + std::to_string(track) + " has no preset sample");
    const Voice &voice = kVoices[track];
    Signal s = voice.render(kPresetSlots[track].frames());
    normalize(s, voice.peak_db);
    return s;
}

std::vector<uint8_t> preset_sample(unsigned track) {
    return to_frames(preset_sound(track));
}

} // namespace vorn::assets
