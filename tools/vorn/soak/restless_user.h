// A restless user of the sequencer, from a seed: what they press and when, over a given
// emulated time. They poke keys during the opening screens, then play: taps and long holds of
// the track keys (some shorter than the debounce), a pushbutton pressed while a key is held,
// pauses and resumes, and trips through the menu with every choice: patterns edited,
// recordings into random tracks from varied input sounds, the volume changed. The same seed
// gives the same actions.
//
// The user follows the screens by timing alone, with the firmware's waits allowed for; when
// a press lands elsewhere than meant (a tap too short to count, say), what follows is still
// valid input, only a different walk through the screens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/vorn/input_sound.h"

namespace vorn::soak {

struct UserAction {
    enum class Kind { Key, Button, Input } kind = Kind::Key;
    double at = 0;      // emulated seconds from power-up
    double hold = 0;    // Key, Button: how long it stays down
    unsigned key = 0;   // Key: 0..15
    bool right = false; // Button: the right one (the left otherwise)
    InputSound sound;   // Input: what the codec's input carries from then on
};

// What the user meant to do, counted as the actions were made.
struct UserIntents {
    unsigned key_taps = 0, short_taps = 0, long_holds = 0, button_while_key = 0;
    unsigned pauses = 0, menus = 0, edits = 0, cells = 0, recordings = 0, volumes = 0,
             menu_escapes = 0, opening_presses = 0;
};

struct UserSession {
    std::vector<UserAction> actions; // in time order
    UserIntents intents;
};

// Actions from power-up until `seconds`.
UserSession restless_user(uint64_t seed, double seconds);

// The same actions as a scenario file for the vorn command.
std::string to_scenario(const UserSession &session, uint64_t seed, double seconds);

} // namespace vorn::soak
