// The groups of the board's lines a trace shows, one VCD scope each, by the names given to
// `--trace-signals`: uart0, l3, iis, leds, seg, keypad, buttons, eint, irq, timers, cpu.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"
#include "board/trace/trace_recorder.h"

namespace vorn {

// Every group, in the order their scopes appear.
const std::vector<std::string> &trace_group_names();
bool is_trace_group(std::string_view name);

// Declares the group's variables and listens to its lines. The listeners keep the recorder.
void attach_trace_group(std::string_view name, Board &board,
                        const std::shared_ptr<TraceRecorder> &recorder);

} // namespace vorn
