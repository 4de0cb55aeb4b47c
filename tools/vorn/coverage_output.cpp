/*
 * Matches the code the board executed against its image's source lines to produce the coverage
 * figures.
 */
#include "tools/vorn/coverage_output.h"

#include "board/debug/code_coverage.h"

namespace vorn {

// Members initialise in declaration order, so if the read throws, executed_code() is never called
// on the board.
CoverageOutput::CoverageOutput(FrontFace &board, std::string path)
    : path_(std::move(path)), source_(SourceLines::read(board.image().path())),
      executed_(board.executed_code()) {}

std::string CoverageOutput::finish() {
    executed_->detach();
    const CodeCoverage coverage = code_coverage(source_, *executed_);
    write_lcov_tracefile(path_, coverage);
    return "vorn: coverage " + coverage_summary(coverage) + ", in " + path_;
}

} // namespace vorn
