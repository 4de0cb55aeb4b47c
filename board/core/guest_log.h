// Diagnostics about what the firmware did to the board: unmodelled registers, reserved bits,
// misuse of a device. Never fatal; each distinct message is kept once.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "board/state/state_stream.h"

namespace vorn {

class GuestLog {
  public:
    // Records a message the first time it is seen; later repeats are dropped.
    void once(const std::string &message);
    const std::vector<std::string> &messages() const { return messages_; }
    bool contains(const std::string &fragment) const;
    void set_echo(bool echo) { echo_ = echo; }

    // For a snapshot: the messages so far, which are not reported again.
    void save_state(StateWriter &out) const;
    void load_state(StateReader &in);

  private:
    std::set<std::string> seen_;
    std::vector<std::string> messages_;
    bool echo_ = false;
};

} // namespace vorn
