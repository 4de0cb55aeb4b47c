// The text of gdb's `monitor regs`: the blocks on the bus, and a block's registers by name and
// field with their values as the CPU would read them, taken by peeks (nothing popped, cleared
// or reported).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board.h"

namespace vorn {

// One line a block: its name, base and what it holds.
std::string register_blocks_text(const std::vector<BlockRow> &blocks);

// A block's registers, one line each with its address, value and fields; the block named as in
// the chip's table, in any case. Null if no block has the name.
std::optional<std::string> register_block_text(const std::vector<BlockRow> &blocks,
                                               std::string_view name);

// The answer to a monitor command: "regs", "regs BLOCK" or "help"; anything else gets the help
// with a line naming what was not understood.
std::string register_monitor(const std::vector<BlockRow> &blocks, std::string_view command);

} // namespace vorn
