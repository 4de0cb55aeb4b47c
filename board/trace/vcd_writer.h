// An IEEE 1364 Value Change Dump, written as it goes: the variables are declared first, one
// scope a block, then value changes in time order (nanoseconds). Only the stdio buffer is
// held in memory, however long the dump.
// Whole numbers (FIFO levels, a latch byte, the CPU's mode) are declared `real`: sigrok's VCD
// reader (libsigrok 0.5) gives up on the first multi-bit vector value, and skips reals.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vorn {

class VcdWriter {
  public:
    enum class Kind { Wire, Number, Event };
    // Opens (creates or truncates) the file; std::runtime_error, one line, if it cannot.
    explicit VcdWriter(const std::string &path);
    ~VcdWriter();
    VcdWriter(const VcdWriter &) = delete;
    VcdWriter &operator=(const VcdWriter &) = delete;

    // Before the first change. Variables of one scope are declared together.
    unsigned declare(const std::string &scope, const std::string &name, Kind kind);
    // A value at a time not before the last one written (an earlier one is taken as that).
    void change(uint64_t ns, unsigned var, uint32_t value);
    // Every variable's value at `ns`: the first dump, or the dump resumed after a pause.
    void dump_all(uint64_t ns, const std::vector<uint32_t> &values, bool first);
    // Every variable unknown from `ns` on, until dump_all.
    void pause(uint64_t ns);
    // Everything so far handed to the file now (the dump readable while the run goes on).
    void sync();
    // The last time stamp, then the file closed; std::runtime_error if it could not be written.
    void close(uint64_t ns);
    // Why the file could not be written ("PATH: cannot write: REASON"; "" while it can). Never
    // thrown from a change: those come from inside the CPU's hooks.
    const std::string &failure() const { return failure_; }

    const std::string &path() const { return path_; }

  private:
    struct Var {
        std::string scope, name, id;
        Kind kind;
    };
    void header();
    void stamp(uint64_t ns);
    void value(const Var &var, uint32_t v);
    void unknown(const Var &var);
    void put(const char *text);
    void flush();
    void check(bool written);

    static constexpr size_t kFlushAt = 1 << 20;

    std::string path_;
    std::FILE *file_;
    std::vector<Var> vars_;
    std::string out_; // the changes not yet handed to stdio
    std::string failure_;
    bool header_written_ = false, stamped_ = false;
    uint64_t last_ns_ = 0;
};

} // namespace vorn
