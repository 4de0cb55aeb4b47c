/*
 * Ties a recorder to the board for the life of one trace: construction opens it, checks the group
 * names and attaches them, and finish or the destructor closes it. The listeners share ownership
 * of the recorder, so it can outlive this object.
 */
#include "board/trace/board_trace.h"

#include "board/trace/trace_groups.h"

#include <algorithm>
#include <stdexcept>

namespace vorn {

BoardTrace::BoardTrace(Board &board, const TraceOptions &options)
    : recorder_(std::make_shared<TraceRecorder>(options.path, board.scheduler(), board.clock(),
                                                options.window)),
      path_(options.path) {
    const std::vector<std::string> &groups =
        options.groups.empty() ? trace_group_names() : options.groups;
    // Names are checked before attaching, so a bad one throws with no listener added.
    for (const std::string &name : groups)
        if (!is_trace_group(name))
            throw std::invalid_argument("no signal group '" + name + "'");
    // In the order of the table, each once: one scope a group.
    for (const std::string &name : trace_group_names())
        if (std::find(groups.begin(), groups.end(), name) != groups.end())
            attach_trace_group(name, board, recorder_);
    if (options.paused)
        recorder_->start_paused();
}

BoardTrace::~BoardTrace() {
    if (!finished_) {
        try {
            recorder_->finish();
        } catch (const std::exception &) {
        }
    }
}

std::string BoardTrace::flush() {
    recorder_->flush();
    return recorder_->failure();
}

std::string BoardTrace::finish() {
    // Set first, so a throwing finish is not tried again by the destructor.
    finished_ = true;
    recorder_->finish();
    return "vorn: trace in " + path_;
}

} // namespace vorn
