#include "tools/vorn/stop_signals.h"

#include <signal.h>

namespace vorn {

namespace {

volatile sig_atomic_t caught = 0;

extern "C" void note_stop_signal(int signal) {
    caught = signal;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

} // namespace

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    // Restarted: a write under way when the signal comes completes. Reset: a second signal
    // does what it would have done without us.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signal : kStopSignals)
        sigaction(signal, &action, nullptr);
}

int stop_signal() {
    return caught;
}

std::string stop_signal_name(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

} // namespace vorn
