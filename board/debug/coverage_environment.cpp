/*
 * Collects what several boards in one process ran and writes it out at exit, when an environment
 * variable asks for it. Each EnvironmentCoverage records one CPU and, when destroyed, merges its
 * marks into a total shared by the whole process and keyed by image path. That total is a
 * function-local static behind a mutex, and its destructor turns each image's marks into a
 * tracefile.
 */
#include "board/debug/coverage_environment.h"

#include <unistd.h>

#include <cerrno> // program_invocation_short_name
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include "board/debug/code_coverage.h"
#include "board/debug/source_lines.h"

namespace vorn {

namespace {

constexpr const char *kVariable = "VORN_COVERAGE_DIR";

// What the process's boards ran, by image, written when the process exits.
class ProcessCoverage {
  public:
    static ProcessCoverage &instance() {
        static ProcessCoverage total;
        return total;
    }

    // An image's total, empty at first.
    void open(const std::string &image_path, const ElfImage &image) {
        const std::lock_guard lock(mutex_);
        // A second board of the same image must find the first one's marks kept, so the total is
        // created only once.
        if (!runs_.count(image_path))
            runs_.emplace(image_path, std::make_unique<ExecutedCode>(image));
    }

    void add(const std::string &image_path, const ExecutedCode &run) {
        const std::lock_guard lock(mutex_);
        const auto it = runs_.find(image_path);
        if (it != runs_.end())
            it->second->merge(run);
    }

    ~ProcessCoverage() {
        const char *dir = std::getenv(kVariable);
        if (!dir)
            return;
        const std::string stem = std::string(dir) + "/" + program_invocation_short_name + "-" +
                                 std::to_string(::getpid());
        unsigned written = 0;
        for (const auto &[image_path, executed] : runs_) {
            try {
                const SourceLines source = SourceLines::read(image_path);
                // Only files written take a number, so a skipped image leaves no gap: the first
                // ends in the process id, the next in "-2", then "-3".
                const std::string path =
                    stem + (written ? "-" + std::to_string(written + 1) : "") + ".info";
                write_lcov_tracefile(path, code_coverage(source, *executed));
                ++written;
            } catch (const DebugInfoError &) {
                // a program of the tests' own, without a line table
            } catch (const std::exception &e) {
                // Reported and not passed on: an exception leaving a destructor would terminate
                // the process, and the remaining images would be lost.
                std::fprintf(stderr, "vorn: %s\n", e.what());
            }
        }
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<ExecutedCode>> runs_;
};

} // namespace

std::unique_ptr<EnvironmentCoverage> EnvironmentCoverage::attach_if_asked(const ElfImage &image,
                                                                          Cpu &cpu) {
    if (!std::getenv(kVariable))
        return nullptr;
    return std::make_unique<EnvironmentCoverage>(image, cpu);
}

EnvironmentCoverage::EnvironmentCoverage(const ElfImage &image, Cpu &cpu)
    : image_path_(image.path()), executed_(image) {
    // Made before the first board's coverage is added, so written after every board is gone.
    ProcessCoverage::instance().open(image_path_, image);
    executed_.attach(cpu);
}

EnvironmentCoverage::~EnvironmentCoverage() {
    // Detaching uses the CPU, which therefore has to outlive this object.
    executed_.detach();
    ProcessCoverage::instance().add(image_path_, executed_);
}

} // namespace vorn
