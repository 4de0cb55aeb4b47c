// Invariants of the sequencer checked while it runs, not only at the end:
//   - every tick sends the mix the host computes from the track table as the tick found it,
//     and leaves the table, the step clock and the position as the host's tick does;
//   - the step clock advances whenever the tick is installed, and the codec's transmit FIFO
//     never runs dry then;
//   - the performance screen's marks are the loop tracks that are on;
//   - no board fault (memory policing, runaway), no fatal error, on the board or the console;
//   - the SVC and IRQ stacks keep a quarter of their regions unused.
// The tick is watched from the board's entry into its handler and from the writes to the
// IIS FIFO; the rest is looked at between slices of the run, by check().
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/front_face.h"
#include "tools/vorn/soak/reference_tick.h"

namespace vorn::soak {

struct Violation {
    double at; // emulated seconds
    std::string what;
};

struct SoakCounts {
    uint64_t ticks_checked = 0;    // ticks whose output and table were compared
    uint64_t screens_checked = 0;  // performance screens whose marks were compared
    uint64_t clock_checks = 0;     // intervals with the tick installed throughout
    uint64_t recordings_heard = 0; // times the receive FIFO began to be drained
    // The deepest the SVC and IRQ stacks went, and their sizes.
    uint32_t svc_stack_used = 0, svc_stack_size = 0, irq_stack_used = 0, irq_stack_size = 0;
};

// The firmware's track table as bytes.
using TrackTable = std::array<uint8_t, kTracks * kTrackRecordSize>;

class SoakMonitor {
  public:
    // Listens to the board's interrupt entries and the IIS's FIFO writes. Throws
    // contract::ContractError for an image that is not Vorn's firmware.
    explicit SoakMonitor(FrontFace &board);
    ~SoakMonitor();
    SoakMonitor(const SoakMonitor &) = delete;
    SoakMonitor &operator=(const SoakMonitor &) = delete;

    // The checks made between slices. `quiet` says no key or button has changed for a while,
    // so that the screen has caught up with the table.
    void check(bool quiet);
    // The last checks, at the end of the run.
    void finish() {
        check(false);
        check_stacks();
    }

    // The first violations found, and how many there were in all.
    const std::vector<Violation> &violations() const { return violations_; }
    uint64_t violation_count() const { return violation_count_; }
    const SoakCounts &counts() const { return counts_; }

  private:
    void tick_entry();
    void fifo_write(uint32_t word);
    SequencerState read_state();
    SequencerState decode_state(const uint8_t *table);
    const uint8_t *table_now(TrackTable &copy);
    void compare_tracks();
    bool tick_installed();
    void check_clock();
    void check_screen();
    void check_stacks();
    bool fatal_reported_ = false, stack_reported_ = false;
    void fail(std::string what);
    // Words of guest memory the firmware owns (0 where there is none).
    template <typename Word> Word guest(uint32_t address);

    FrontFace &board_;
    unsigned entry_watch_ = 0, fifo_watch_ = 0;
    contract::Addresses firmware_;
    std::vector<uint8_t> font_;

    // The tick being checked: what it must send and leave.
    bool expecting_ = false;
    unsigned words_seen_ = 0;
    int16_t expected_sample_ = 0;
    SequencerState expected_state_;
    // The track table as the tick must leave it, byte for byte: what it found, with the
    // fields the host's tick computed written in.
    TrackTable expected_table_{};
    bool table_known_ = false; // expected_table_ holds a table the tick has seen
    uint64_t tick_entries_ = 0;

    // Between slices.
    unsigned checks_ = 0;
    unsigned installed_run_ = 0; // consecutive checks that found the tick installed
    uint64_t entries_at_last_check_ = 0, underruns_at_last_check_ = 0;
    double last_check_at_ = 0;
    uint64_t overruns_at_last_check_ = 0;
    bool was_reading_ = true; // the first interval does not count
    size_t console_checked_ = 0;

    std::vector<Violation> violations_;
    uint64_t violation_count_ = 0;
    SoakCounts counts_;
};

} // namespace vorn::soak
