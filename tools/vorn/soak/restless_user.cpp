#include "tools/vorn/soak/restless_user.h"

#include <cstdio>
#include <sstream>

namespace vorn::soak {

namespace {

// splitmix64: small, fast, and the same on every host (std's distributions are not).
class Dice {
  public:
    explicit Dice(uint64_t seed) : state_(seed) {}
    uint64_t next() {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform(double lo, double hi) { return lo + (hi - lo) * double(next() >> 11) * 0x1p-53; }
    unsigned below(unsigned n) { return unsigned(next() % n); }
    bool chance(double p) { return uniform(0, 1) < p; }

  private:
    uint64_t state_;
};

// The firmware's one-second busy waits last about twice as long while the tick runs.
constexpr double kPause = 2.4;
// The menu's recording: five seconds, then the screens redrawn.
constexpr double kRecording = 5.6;

class User {
  public:
    User(uint64_t seed, double seconds) : dice_(seed), end_(seconds) {}

    UserSession play() {
        opening();
        while (t_ < end_) {
            // Paused, the user soon wants the music back.
            if (paused_ && dice_.chance(0.6)) {
                pause_or_resume();
                continue;
            }
            const unsigned roll = dice_.below(100);
            if (roll < 62)
                tap_track_key();
            else if (roll < 67)
                button_while_key();
            else if (roll < 75)
                pause_or_resume();
            else
                menu();
        }
        // Nothing may be left held at the end: drop what starts too late to finish.
        while (!session_.actions.empty() &&
               session_.actions.back().at + session_.actions.back().hold > end_)
            session_.actions.pop_back();
        return std::move(session_);
    }

  private:
    void key(unsigned k, double hold) {
        session_.actions.push_back({UserAction::Kind::Key, t_, hold, k, false, {}});
    }
    void button(bool right, double hold) {
        session_.actions.push_back({UserAction::Kind::Button, t_, hold, 0, right, {}});
    }
    void wait(double s) { t_ += s; }

    // The loop's left-button flag: the first press stops the tick, the next one starts it
    // again, whatever the menu did in between.
    void left_button(double hold) {
        button(false, hold);
        paused_ = !stopped_by_button_;
        stopped_by_button_ = !stopped_by_button_;
    }

    // Keys pressed on the start and instructions screens, then the two keys that pass them.
    void opening() {
        wait(dice_.uniform(0.3, 1.2));
        for (unsigned n = dice_.below(4); n > 0; --n) {
            key(dice_.below(16), dice_.uniform(0.02, 0.3));
            ++session_.intents.opening_presses;
            wait(dice_.uniform(0.4, 1.0));
        }
        for (int screen = 0; screen < 2; ++screen) {
            key(dice_.below(16), dice_.uniform(0.1, 0.3));
            ++session_.intents.opening_presses;
            wait(dice_.uniform(0.6, 1.2));
        }
    }

    double hold_length() {
        const unsigned kind = dice_.below(10);
        if (kind < 2) {
            ++session_.intents.short_taps;
            return dice_.uniform(0.005, 0.06); // often shorter than the debounce
        }
        if (kind < 8)
            return dice_.uniform(0.08, 0.4);
        ++session_.intents.long_holds;
        return dice_.uniform(0.5, 2.5);
    }

    void tap_track_key() {
        const double hold = hold_length();
        key(dice_.below(16), hold);
        ++session_.intents.key_taps;
        wait(hold + dice_.uniform(0.1, 1.5));
    }

    // A pushbutton goes down while a key is still held: the loop sees the button first.
    void button_while_key() {
        const double hold = dice_.uniform(0.4, 1.2);
        key(dice_.below(16), hold);
        const double button_at = dice_.uniform(0.15, hold - 0.1);
        wait(button_at);
        // The left button pauses; the right one would open the menu with a key held.
        left_button(dice_.uniform(0.1, 0.3));
        ++session_.intents.button_while_key;
        wait(hold - button_at + kPause);
    }

    void pause_or_resume() {
        if (!paused_)
            ++session_.intents.pauses;
        left_button(dice_.uniform(0.08, 0.3));
        wait(kPause + dice_.uniform(0.2, 2.0));
    }

    void menu() {
        button(true, dice_.uniform(0.08, 0.25));
        ++session_.intents.menus;
        wait(dice_.uniform(0.5, 1.5));
        const unsigned roll = dice_.below(100);
        if (roll < 35)
            edit();
        else if (roll < 65)
            record();
        else if (roll < 90)
            volume();
        else {
            key(3 + dice_.below(13), 0.15); // not a choice: back to the grid
            ++session_.intents.menu_escapes;
            wait(0.15 + kPause + 0.5);
        }
    }

    void edit() {
        key(0, 0.15);
        wait(0.6);
        key(dice_.below(16), 0.15); // the track
        ++session_.intents.edits;
        wait(0.7);
        for (unsigned n = 1 + dice_.below(6); n > 0; --n) {
            key(dice_.below(16), dice_.uniform(0.08, 0.3)); // a cell
            ++session_.intents.cells;
            wait(dice_.uniform(0.4, 0.8));
        }
        button(true, 0.15); // done
        wait(0.15 + kPause + 0.5);
    }

    void record() {
        key(1, 0.15);
        wait(0.4);
        InputSound sound;
        sound.kind = InputSound::Kind(dice_.below(4));
        if (sound.kind == InputSound::Kind::Tone)
            sound.hz = dice_.uniform(60, 5000);
        else if (sound.kind == InputSound::Kind::Sweep)
            sound.hz = dice_.uniform(1000, 7000);
        session_.actions.push_back({UserAction::Kind::Input, t_, 0, 0, false, sound});
        wait(0.2);
        key(dice_.below(16), 0.15); // the track: an empty, one-shot or loop one alike
        ++session_.intents.recordings;
        paused_ = false; // the recording starts the tick again
        wait(0.15 + kRecording + kPause + 0.5);
    }

    void volume() {
        key(2, 0.15);
        wait(0.6);
        key(dice_.below(16), 0.15);
        ++session_.intents.volumes;
        wait(0.15 + kPause + 0.5);
    }

    Dice dice_;
    double end_;
    double t_ = 0;
    bool paused_ = false;            // the tick is stopped
    bool stopped_by_button_ = false; // the loop's flag: the next left press restarts it
    UserSession session_;
};

const char *sound_name(const InputSound &s) {
    switch (s.kind) {
    case InputSound::Kind::Silence:
        return "silence";
    case InputSound::Kind::Tone:
        return "tone";
    case InputSound::Kind::Noise:
        return "noise";
    case InputSound::Kind::Sweep:
        return "sweep";
    case InputSound::Kind::File:
        return "file";
    }
    return "?";
}

} // namespace

UserSession restless_user(uint64_t seed, double seconds) {
    return User(seed, seconds).play();
}

std::string to_scenario(const UserSession &session, uint64_t seed, double seconds) {
    std::ostringstream out;
    char line[160];
    std::snprintf(
        line, sizeof line, "# A restless user, seed %llu.\nname = \"soak-%llu\"\nlength = %.3f\n",
        static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed), seconds);
    out << line;
    for (const UserAction &a : session.actions) {
        switch (a.kind) {
        case UserAction::Kind::Key:
            std::snprintf(line, sizeof line, "\n[[step]]\nat = %.4f\ntap = %u\nhold = %.4f\n", a.at,
                          a.key, a.hold);
            break;
        case UserAction::Kind::Button:
            std::snprintf(line, sizeof line, "\n[[step]]\nat = %.4f\ntap = \"%s\"\nhold = %.4f\n",
                          a.at, a.right ? "right" : "left", a.hold);
            break;
        case UserAction::Kind::Input:
            if (a.sound.kind == InputSound::Kind::Tone || a.sound.kind == InputSound::Kind::Sweep)
                std::snprintf(line, sizeof line,
                              "\n[[step]]\nat = %.4f\ninput = \"%s\"\nhz = %.1f\n", a.at,
                              sound_name(a.sound), a.sound.hz);
            else
                std::snprintf(line, sizeof line, "\n[[step]]\nat = %.4f\ninput = \"%s\"\n", a.at,
                              sound_name(a.sound));
            break;
        }
        out << line;
    }
    return out.str();
}

} // namespace vorn::soak
