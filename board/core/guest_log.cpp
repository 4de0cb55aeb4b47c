/*
 * Keeps messages twice: a set decides whether one is new, a vector holds them in order of arrival
 * for searches and snapshots.
 */
#include "board/core/guest_log.h"

#include <cstdio>

namespace vorn {

void GuestLog::once(const std::string &message) {
    if (!seen_.insert(message).second)
        return;
    messages_.push_back(message);
    if (echo_)
        std::fprintf(stderr, "board: %s\n", message.c_str());
}

bool GuestLog::contains(const std::string &fragment) const {
    for (const auto &m : messages_)
        if (m.find(fragment) != std::string::npos)
            return true;
    return false;
}

void GuestLog::save_state(StateWriter &out) const {
    out.u32(uint32_t(messages_.size()));
    for (const std::string &m : messages_)
        out.text(m);
}

void GuestLog::load_state(StateReader &in) {
    // Read into a local list first, so the log changes only once every text is in.
    std::vector<std::string> messages(in.count(4));
    for (std::string &m : messages)
        m = in.text();
    messages_ = std::move(messages);
    // Rebuilt from the list; otherwise restored messages would be recorded again.
    seen_ = std::set<std::string>(messages_.begin(), messages_.end());
}

} // namespace vorn
