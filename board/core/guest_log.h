// Diagnostics about what the firmware did to the board: unmodelled registers, reserved bits,
// misuse of a device. Never fatal. Each is kept once per instruction that makes it, named by
// the instruction's address and source line (`; at 0x0c1001ec (main, proyecto/main.cpp:123)`);
// one the host or an event makes is kept once. Where the instruction is found and how it reads
// is worked out only for a report not made before, and its line only when the messages are read.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "board/state/state_stream.h"

namespace vorn {

// Where a report comes from: the instruction, or only the block of code it is in.
struct ReportSite {
    uint32_t address;
    bool exact;
};

// The CPU's access being served, as far as telling its possible sites apart goes: the block
// of code making it, the address, the direction.
struct AccessInBlock {
    uint32_t block, address;
    bool write;
    bool operator==(const AccessInBlock &) const = default;
};

// A value of an access as reports show it, two hex digits a byte: `0x00a5`.
std::string written_value(uint32_t value, unsigned size);

class GuestLog {
  public:
    // How the log learns where a report comes from.
    struct Sites {
        // The instruction making the CPU's access being served now; none while the host or an
        // event makes the report.
        std::function<std::optional<ReportSite>()> locate;
        // A code address for people.
        std::function<std::string(uint32_t address)> describe;
        // Cheaply, before locate: the access being served; and after it, how many
        // instructions of its block may make it.
        std::function<std::optional<AccessInBlock>()> access;
        std::function<size_t(const AccessInBlock &)> sites_in_block;
    };
    void set_sites(Sites sites) { sites_ = std::move(sites); }

    // Records a message the first time the instruction making the access being served makes
    // it (or the first time at all, without one); later repeats are dropped. `detail` (the
    // value written, say) is the first time's and does not tell repeats apart.
    void once(const std::string &message, const std::string &detail = {});
    // The same for an instruction the caller knows.
    void once_at(uint32_t pc, const std::string &message, const std::string &detail = {});
    // Whether this is the first report of a kind by its owner (a register, say) from here:
    // a caller whose message costs to make asks first, then calls once().
    bool first_here(const void *owner, unsigned kind);

    const std::vector<std::string> &messages() const;
    bool contains(const std::string &fragment) const;
    void set_echo(bool echo) { echo_ = echo; }

    // For a snapshot: the messages so far, which are not reported again.
    void save_state(StateWriter &out) const;
    void load_state(StateReader &in);

  private:
    struct Report {
        std::string message, detail;
        std::optional<ReportSite> site;
    };
    std::optional<ReportSite> here() const {
        return sites_.locate ? sites_.locate() : std::nullopt;
    }
    void keep(const std::string &message, const std::string &detail,
              std::optional<ReportSite> site);
    std::string text(const Report &report) const;

    Sites sites_;
    struct First {
        const void *owner;
        unsigned kind;
        std::optional<ReportSite> site;
        bool operator==(const First &) const;
    };
    struct FirstHash {
        size_t operator()(const First &f) const;
    };
    std::unordered_set<First, FirstHash> firsts_; // already asked for
    // Per owner, kind and access in a block: the instructions found making it so far. Once all
    // of the block's have been, a repeat is known without locating it (the hot path of a
    // register read or written at a width it lacks, on every access).
    struct Asked {
        const void *owner;
        unsigned kind;
        AccessInBlock access;
        bool operator==(const Asked &) const = default;
    };
    struct AskedHash {
        size_t operator()(const Asked &a) const;
    };
    struct Found {
        std::vector<uint32_t> sites;
        unsigned repeats = 0; // lookups since the last new site
        bool all = false;
    };
    std::unordered_map<Asked, Found, AskedHash> asked_;
    Asked last_asked_{};
    bool last_asked_all_ = false;
    std::unordered_set<std::string> reported_; // message and site, already kept
    std::unordered_set<std::string> loaded_;   // a snapshot's messages, their values aside
    mutable std::vector<Report> unwritten_;    // kept, their text not made yet
    mutable std::vector<std::string> messages_;
    bool echo_ = false;
};

} // namespace vorn
