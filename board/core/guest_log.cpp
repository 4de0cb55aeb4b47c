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

} // namespace vorn
