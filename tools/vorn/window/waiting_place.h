// Where the firmware waits, found from the CPU: the function the PC is in and the chain of
// calls that led there, by the image's symbols. The chain is walked back through return
// addresses, the link register's and those on the stack, each taken only if the instruction
// before it is a BL to the function found so far, or to one that ends in a tail call to it,
// so a stale word on the stack never counts.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "board/front_face.h"

namespace vorn::window {

enum class WaitingPlace {
    Unknown,       // running somewhere else (drawing, a pause)
    OpeningScreen, // the start or the instructions screen, waiting for any key
    Performance,   // the main loop
    Menu,          // waiting for 0, 1 or 2
    MenuReturn,    // the menu's pause before the performance screen
    EditTrack,     // the editor's prompt for a track
    Editor,        // the editor's loop
    Volume,        // the volume prompt
    RecordTrack,   // the recording's prompt for a track
    Recording,     // capturing the five seconds
};

// Function names from the PC's outwards, as far as the walk gets. Empty while the CPU is in
// an exception handler (the interrupted code's registers are banked away), for an address
// outside every function, or for an image without symbols.
std::vector<std::string> call_chain(FrontFace &board);

// nullopt while the CPU is in an exception handler: the place is then the one it was before.
std::optional<WaitingPlace> waiting_place(FrontFace &board);

// What the keys do at the place, in two lines of at most 41 characters.
std::array<std::string, 2> hint_for(WaitingPlace place);

} // namespace vorn::window
