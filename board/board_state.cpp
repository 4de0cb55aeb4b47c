// The board's part of a snapshot, listed once: each part in turn, the scheduler's queue last,
// since its events are looked up by name among those the parts before it have made (the
// input schedule's).
#include <cstring>

#include "board/board.h"
#include "board/state/state_fields.h"

namespace vorn {

namespace {

struct MemoryPart {
    uint32_t base, size;
};
constexpr MemoryPart kMemories[] = {{layout::kRomBase, layout::kRomSize},
                                    {layout::kSdramBase, layout::kSdramSize},
                                    {layout::kSramBase, layout::kSramSize},
                                    {layout::kCacheTagsBase, layout::kCacheTagsSize}};

void frames_state(StateFields &s, const char *name, std::vector<AudioFrame> &frames) {
    s.sequence(name, frames, 13, [&s](AudioFrame &f) {
        s.field("cycle", f.cycle);
        s.field("left", f.left);
        s.field("right", f.right);
        uint8_t format =
            uint8_t(f.format.msb_justified | f.format.fs384 << 1 | f.format.bits16 << 2);
        s.field("format", format);
        f.format = IisFormat{bool(format & 1), bool(format & 2), bool(format & 4)};
    });
}

} // namespace

void Board::save_state(StateWriter &out) {
    StateFields s(out);
    state(s);
}

void Board::load_state(StateReader &in) {
    StateFields s(in);
    state(s);
    panel_updated_at_ = scheduler_.now();
    // The bank mapped as the part's mode has it; the content has been written under the engine.
    if (flash_) {
        if (flash_->reads_array.level())
            memory_->map_flash_array();
        else
            memory_->map_flash_device();
    }
}

void Board::state_taken() {
    const std::string failure = eeprom_file_->sync();
    if (!failure.empty() && on_file_error)
        on_file_error(failure);
}

void Board::state(StateFields &s) {
    s.part("CLCK", [&] { s.nested(clock_); });
    s.part("CPU ", [&] { s.nested(*cpu_); });
    s.part("MEMS", [&] {
        for (const MemoryPart &m : kMemories)
            s.bytes("memory", memory_->host(m.base, m.size), m.size);
    });
    for (const BlockRow &block : blocks_)
        s.part("BLCK", [&] {
            std::string name = block.name;
            s.field("name", name);
            s.check(name == block.name,
                    std::string("the blocks differ from this board's at ") + block.name);
            s.nested(*block.model);
        });
    s.part("DEVS", [&] {
        s.declared("console", *console_);
        s.declared("UART1 console", *uart1_console_);
        s.declared("EEPROM", *eeprom_);
        s.declared("LEDs", *leds_);
        // Saving brings the panel up to date first; a load replaces it.
        s.declared("panel", s.loading() ? *panel_ : panel());
        s.declared("pushbuttons", *buttons_);
        s.declared("codec", *codec_);
        s.nested(*input_);
    });
    // The flash's content is bank 0's memory above; here the part's own state.
    if (flash_)
        s.part("FLSH", [&] { s.nested(*flash_); });
    s.part("LOG ", [&] { s.nested(log_); });
    s.part("BORD", [&] { own_state(s); });
    s.part("SCHD", [&] { s.nested(scheduler_); });
}

void Board::own_state(StateFields &s) {
    frames_state(s, "audio out", audio_out_);
    frames_state(s, "DAC out", dac_out_);
    s.optional("fatal", fatal_, [&s](FirmwareFatal &f) {
        s.field("message", f.message);
        s.field("caller", f.caller);
        s.field("seconds", f.seconds);
        s.field("cause", f.cause);
    });
    s.field("resets", resets_);
    s.nested(*execution_);
}

} // namespace vorn
