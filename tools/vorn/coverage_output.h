// `vorn run --coverage FILE.info`: what of the firmware runs, from power-up to the end of the
// run, written as an lcov tracefile when the run ends (however it ends).
#pragma once

#include <memory>
#include <string>

#include "board/front_face.h"
#include "board/debug/executed_code.h"
#include "board/debug/source_lines.h"

namespace vorn {

class CoverageOutput {
  public:
    // Reads the image's line table first: an image without one is refused (DebugInfoError,
    // one line) before the board runs.
    CoverageOutput(FrontFace &board, std::string path);

    // Writes the tracefile (std::runtime_error, one line, if it cannot) and returns the
    // summary line to print.
    std::string finish();

  private:
    std::string path_;
    SourceLines source_;
    std::unique_ptr<ExecutedCode> executed_;
};

} // namespace vorn
