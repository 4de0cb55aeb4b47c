// Coverage for programs that make boards of their own (the test suite): with
// VORN_COVERAGE_DIR set, every board marks what its CPU runs, and when the process exits the
// runs of each image are written together, one tracefile per image, as
// DIR/PROGRAM-PID.info (then -PID-2.info for a second image). Images without a line table
// (small test programs) are left out.
#pragma once

#include <memory>

#include "board/core/cpu.h"
#include "board/core/elf_image.h"
#include "board/debug/executed_code.h"

namespace vorn {

class EnvironmentCoverage {
  public:
    // None when the variable is not set.
    static std::unique_ptr<EnvironmentCoverage> attach_if_asked(const ElfImage &image, Cpu &cpu);
    // Adds what ran to the process's total for the image.
    ~EnvironmentCoverage();

    EnvironmentCoverage(const ElfImage &image, Cpu &cpu);
    EnvironmentCoverage(const EnvironmentCoverage &) = delete;
    EnvironmentCoverage &operator=(const EnvironmentCoverage &) = delete;

  private:
    std::string image_path_;
    ExecutedCode executed_;
};

} // namespace vorn
