// A file written whole or not at all: the bytes go to a temporary file beside it, which is
// renamed over it once they are all on disk. A full disk or a kill half-way leaves the file
// as it was (or absent), never torn.
#pragma once

#include <string>
#include <string_view>

namespace vorn {

// Throws std::runtime_error "PATH: cannot write: REASON" (the system's reason) if it cannot;
// the temporary file is removed then.
void write_whole_file(const std::string &path, std::string_view bytes);

} // namespace vorn
