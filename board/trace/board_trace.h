// A trace of the board's lines into a VCD file: the groups asked for, attached to the board's
// lines, and the window in emulated seconds. Nothing of it runs unless one is made.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/trace/trace_recorder.h"

namespace vorn {

struct TraceOptions {
    std::string path;
    std::vector<std::string> groups; // empty: all
    TraceWindow window;
    bool paused = false; // until set_running(true)
};

class BoardTrace {
  public:
    // Opens the file (std::runtime_error if it cannot) and listens to the groups' lines
    // (std::invalid_argument for an unknown group).
    BoardTrace(Board &board, const TraceOptions &options);
    ~BoardTrace();

    void set_running(bool running) { recorder_->set_running(running); }
    // Between slices: the dump so far into the file. Returns why it cannot be written ("" if
    // it can).
    std::string flush();
    // Writes what is due by now and closes the file; returns the line to print.
    std::string finish();

  private:
    std::shared_ptr<TraceRecorder> recorder_;
    std::string path_;
    bool finished_ = false;
};

} // namespace vorn
