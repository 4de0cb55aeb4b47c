// What `vorn run` is asked to do, as parsed from its command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/vorn/session.h"
#include "tools/vorn/snapshots.h"

namespace vorn {

struct Screenshot {
    double at = 0;    // emulated seconds from power-up
    std::string name; // file name (relative to the output directory unless absolute)
};

// The window's largest scale, screen pixels per panel pixel.
constexpr unsigned kMaxWindowScale = 8;

struct RunOptions {
    SessionOptions session;
    bool headless = false;  // no window even with a display
    std::string scenario;   // a scenario file; empty: the built-in demo (unless no_demo)
    bool demo = true;       // play the built-in demo when no scenario is given
    double seconds = 0;     // emulated time to run from power-up; 0: the scenario's length
    bool real_time = false; // pace to the wall clock (the window always does)
    std::string wav;        // capture the codec's output from power-up into this file
    std::vector<Screenshot> screenshots;
    // window: PNGs of the whole window
    std::vector<Screenshot> window_shots;
    int gdb_port = -1;       // -1: no debugger; 0: any free port
    bool profile = false;    // where the CPU's cycles went, printed at the end
    unsigned scale = 2;      // window: screen pixels per panel pixel
    bool sound = true;       // window: live sound
    bool microphone = false; // window: the host's microphone as the codec's input
    std::string record;      // window: what the user plays, written as a scenario file
    bool quiet = false;
    // an lcov tracefile of the firmware's lines and functions that ran, written at the end
    std::string coverage;
    // a VCD file of the board's lines: the groups (empty: all), from..to emulated seconds
    std::string trace;
    std::vector<std::string> trace_signals;
    double trace_from = 0;
    double trace_to = 0; // 0: to the end of the run
    SnapshotOptions snapshots;
};

} // namespace vorn
