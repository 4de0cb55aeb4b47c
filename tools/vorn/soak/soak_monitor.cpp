#include "tools/vorn/soak/soak_monitor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "board/machine/s3c44b0x.h"

namespace vorn::soak {

namespace {

// The performance screen: cell k's mark is a double-size glyph with its corner here.
constexpr unsigned kCellX[4] = {32, 112, 192, 272}, kCellY[4] = {16, 76, 136, 196};
constexpr unsigned kColumnEdges[5] = {0, 79, 159, 239, 319}, kRowEdges[4] = {0, 49, 109, 169};
constexpr uint8_t kBlack = 15;
constexpr unsigned kTimer0Source = chip::TIMER0;
// Violations kept in full; later ones are only counted in the last message.
constexpr size_t kMaxViolations = 50;
// Checks between two looks at the stacks.
constexpr unsigned kStackCheckEvery = 20;

std::string describe(const Track &t) {
    char text[96];
    std::snprintf(text, sizeof text, "saddr %08x eaddr %08x caddr %08x on %u playing %u loop %u",
                  t.saddr, t.eaddr, t.caddr, t.on, t.playing, t.loop);
    return text;
}

} // namespace

SoakMonitor::SoakMonitor(FrontFace &board)
    : board_(board), firmware_(board.firmware().require("the soak")), font_(contract::kFontBytes) {
    board.read_guest(firmware_.font, font_.data(), uint32_t(font_.size()));
    entry_watch_ = board.watch_interrupt_entries([this](int source) {
        if (source == int(kTimer0Source) &&
            guest<uint32_t>(layout::vector_slot_of_source(kTimer0Source)) == firmware_.isr_timer0)
            tick_entry();
    });
    fifo_watch_ = board.watch_iis_fifo([this](uint32_t word) { fifo_write(word); });
}

SoakMonitor::~SoakMonitor() {
    board_.unwatch_interrupt_entries(entry_watch_);
    board_.unwatch_iis_fifo(fifo_watch_);
}

template <typename Word> Word SoakMonitor::guest(uint32_t address) {
    Word word = 0;
    board_.read_guest(address, &word, sizeof word);
    return word;
}

// The table in the board's memory, copied.
const uint8_t *SoakMonitor::table_now(TrackTable &copy) {
    board_.read_guest(firmware_.tracks, copy.data(), uint32_t(copy.size()));
    return copy.data();
}

SequencerState SoakMonitor::decode_state(const uint8_t *table) {
    SequencerState s;
    for (unsigned k = 0; k < kTracks; ++k)
        s.tracks[k] = decode_track(table + k * kTrackRecordSize);
    s.ticks_left = guest<uint16_t>(firmware_.ticks);
    s.step = guest<uint8_t>(firmware_.slot_number);
    return s;
}

SequencerState SoakMonitor::read_state() {
    TrackTable copy;
    return decode_state(table_now(copy));
}

void SoakMonitor::tick_entry() {
    if (expecting_)
        fail("a tick began before the previous one sent its sample");
    ++tick_entries_;
    // A table as the last tick left it, when nothing has changed it since, decodes to the
    // tracks the host's tick left: only a changed one is decoded again.
    TrackTable copy;
    const uint8_t *table = table_now(copy);
    if (!table_known_ || std::memcmp(table, expected_table_.data(), expected_table_.size()) != 0) {
        std::memcpy(expected_table_.data(), table, expected_table_.size());
        for (unsigned k = 0; k < kTracks; ++k)
            expected_state_.tracks[k] = decode_track(table + k * kTrackRecordSize);
        table_known_ = true;
    }
    expected_state_.ticks_left = guest<uint16_t>(firmware_.ticks);
    expected_state_.step = guest<uint8_t>(firmware_.slot_number);
    expected_sample_ = reference_tick(
        expected_state_, [this](uint32_t address) { return int16_t(guest<uint16_t>(address)); });
    for (unsigned k = 0; k < kTracks; ++k)
        encode_track(expected_state_.tracks[k], expected_table_.data() + k * kTrackRecordSize);
    expecting_ = true;
    words_seen_ = 0;
}

// The table as the tick left it against the host's: byte for byte first, field by field to
// say what differs.
void SoakMonitor::compare_tracks() {
    TrackTable copy;
    const uint8_t *table = table_now(copy);
    if (std::memcmp(table, expected_table_.data(), expected_table_.size()) == 0)
        return;
    for (unsigned k = 0; k < kTracks; ++k) {
        const Track found = decode_track(table + k * kTrackRecordSize);
        if (!(found == expected_state_.tracks[k]))
            fail("the tick left track " + std::to_string(k) + " as " + describe(found) + ", not " +
                 describe(expected_state_.tracks[k]));
    }
}

void SoakMonitor::fifo_write(uint32_t word) {
    if (!expecting_)
        return; // not the tick's
    const uint32_t expected = uint32_t(int32_t(expected_sample_));
    if (word != expected) {
        char text[96];
        std::snprintf(text, sizeof text, "the tick sent %08x where the mix is %08x", word,
                      expected);
        fail(text);
    }
    if (words_seen_++ == 0) {
        compare_tracks();
        const unsigned ticks_left = guest<uint16_t>(firmware_.ticks);
        const unsigned step = guest<uint8_t>(firmware_.slot_number);
        if (ticks_left != expected_state_.ticks_left || step != expected_state_.step)
            fail("the step clock stands at " + std::to_string(ticks_left) + "/" +
                 std::to_string(step) + ", not " + std::to_string(expected_state_.ticks_left) +
                 "/" + std::to_string(expected_state_.step));
        const unsigned flag = guest<uint8_t>(firmware_.flag);
        if (flag != kSteps - expected_state_.step)
            fail("the position is " + std::to_string(flag) + ", not " +
                 std::to_string(kSteps - expected_state_.step));
    } else {
        expecting_ = false; // both channels sent
        ++counts_.ticks_checked;
    }
}

bool SoakMonitor::tick_installed() {
    return guest<uint32_t>(layout::vector_slot_of_source(kTimer0Source)) == firmware_.isr_timer0 &&
           board_.timer_running(0) && board_.interrupt_unmasked(kTimer0Source);
}

void SoakMonitor::check(bool quiet) {
    if (board_.fault())
        fail("board fault: " + board_.fault()->message);
    const std::string &console = board_.console_text();
    const size_t fatal =
        console.find("ERROR FATAL", console_checked_ > 16 ? console_checked_ - 16 : 0);
    if (fatal != std::string::npos && fatal >= console_checked_)
        fail("the console reports: " + console.substr(fatal, console.find('\n', fatal) - fatal));
    console_checked_ = console.size();
    if (board_.fatal() && !fatal_reported_) {
        fatal_reported_ = true;
        fail("the firmware entered fatalerror: " + board_.fatal()->message);
    }
    // The stacks are read whole: a few times a second of emulated time is plenty.
    if (++checks_ % kStackCheckEvery == 0)
        check_stacks();

    check_clock();
    if (quiet)
        check_screen();

    // Nothing reads the receive FIFO but a recording: it overflows every frame otherwise. A
    // recording heard is an interval without overruns after one with them.
    const FrontFace::IisCounts iis = board_.iis_counts();
    const uint64_t overruns = iis.rx_overruns;
    const bool reading = iis.running && overruns == overruns_at_last_check_;
    if (reading && !was_reading_)
        ++counts_.recordings_heard;
    was_reading_ = reading;
    overruns_at_last_check_ = overruns;
}

void SoakMonitor::check_stacks() {
    for (const StackUse &stack : board_.stack_high_water()) {
        const std::string name = stack.name;
        uint32_t *used = name == "SVC"   ? &counts_.svc_stack_used
                         : name == "IRQ" ? &counts_.irq_stack_used
                                         : nullptr;
        if (!used)
            continue;
        *used = std::max(*used, stack.used);
        (name == "SVC" ? counts_.svc_stack_size : counts_.irq_stack_size) = stack.size;
        if (stack.margin < stack.size / 4 && !stack_reported_) {
            stack_reported_ = true;
            fail("the " + name + " stack went " + std::to_string(stack.used) + " bytes deep, of " +
                 std::to_string(stack.size));
        }
    }
}

void SoakMonitor::check_clock() {
    const double now = board_.seconds();
    const uint64_t entries = tick_entries_, underruns = board_.iis_counts().tx_underruns;
    installed_run_ = tick_installed() ? installed_run_ + 1 : 0;
    // Installed at this check and the two before: the whole interval since the last one had
    // the tick, past the moment it was (re)installed into an empty FIFO.
    if (installed_run_ >= 3) {
        ++counts_.clock_checks;
        const double interval = now - last_check_at_;
        const double expected = interval * 16000.0;
        if (double(entries - entries_at_last_check_) < 0.9 * expected - 2) {
            char text[128];
            std::snprintf(text, sizeof text,
                          "the step clock advanced %llu ticks in %.3f s with the tick installed",
                          static_cast<unsigned long long>(entries - entries_at_last_check_),
                          interval);
            fail(text);
        }
        if (underruns != underruns_at_last_check_)
            fail("the codec's transmit FIFO ran dry " +
                 std::to_string(underruns - underruns_at_last_check_) +
                 " times with the tick installed");
    }
    entries_at_last_check_ = entries;
    underruns_at_last_check_ = underruns;
    last_check_at_ = now;
}

void SoakMonitor::check_screen() {
    const Panel &panel = board_.panel();
    if (!panel.lit())
        return;
    auto black = [&](unsigned x, unsigned y) { return panel.pixel(x, y) == kBlack; };
    // The grid's lines, and the playhead under it, which only the performance loop draws.
    for (unsigned y : kRowEdges)
        for (unsigned x = 0; x < 320; x += 7)
            if (!black(x, y))
                return;
    for (unsigned x : kColumnEdges)
        for (unsigned y = 0; y < 229; y += 7)
            if (!black(x, y))
                return;
    bool playhead = false;
    for (unsigned x = 0; x < 320 && !playhead; ++x)
        playhead = black(x, 234);
    if (!playhead)
        return;

    // Each cell holds the mark's black pixels exactly, or none: anything else (the editor's
    // digits) is another screen.
    std::array<bool, kTracks> marked{};
    for (unsigned k = 0; k < kTracks; ++k) {
        unsigned glyph = 0, blank = 0, stray = 0;
        for (unsigned r = 0; r < 32; ++r)
            for (unsigned c = 0; c < 16; ++c) {
                const bool set = font_[16 * 'X' + r / 2] & (0x80 >> (c / 2));
                const bool b = black(kCellX[k % 4] + c, kCellY[k / 4] + r);
                if (set)
                    (b ? glyph : blank)++;
                else if (b)
                    ++stray;
            }
        if (stray || (glyph && blank))
            return;
        marked[k] = glyph > 0;
    }
    const SequencerState s = read_state();
    ++counts_.screens_checked;
    for (unsigned k = 0; k < kTracks; ++k) {
        const bool armed = s.tracks[k].on && s.tracks[k].loop;
        if (marked[k] != armed)
            fail("track " + std::to_string(k) +
                 (armed ? " is armed but has no mark" : " has a mark but is not armed"));
    }
}

void SoakMonitor::fail(std::string what) {
    if (violations_.size() < kMaxViolations)
        violations_.push_back({board_.seconds(), std::move(what)});
    ++violation_count_;
}

} // namespace vorn::soak
