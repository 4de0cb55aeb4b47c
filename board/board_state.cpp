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
                                    {layout::kSramBase, layout::kSramSize}};
// Since format 4; an older state leaves it as at power-on, every line invalid.
constexpr MemoryPart kCacheTags{layout::kCacheTagsBase, layout::kCacheTagsSize};

// The blocks that were unmodelled before format 4, and the registers whose words an older
// state's block kept that go into the model, written as the firmware wrote them. Those left
// out act on the outside when written (UART1's UTXH sends a byte, IICSTAT and IICDS drive the
// bus), which the old block never did. The RTC takes none: its time counts on from the
// host's, and its alarm and tick would want events that the older state's queue does not hold.
struct ModelledSince {
    const chip::Block *block;
    std::vector<uint32_t> replayed;
};
const ModelledSince kModelledSince[] = {
    {&chip::kMemoryController,
     {MemoryController::BWSCON, MemoryController::BANKCON0, MemoryController::BANKCON0 + 4,
      MemoryController::BANKCON0 + 8, MemoryController::BANKCON0 + 12,
      MemoryController::BANKCON0 + 16, MemoryController::BANKCON0 + 20,
      MemoryController::BANKCON0 + 24, MemoryController::BANKCON0 + 28, MemoryController::REFRESH,
      MemoryController::BANKSIZE, MemoryController::MRSRB6, MemoryController::MRSRB7}},
    {&chip::kUart1, {Uart::ULCON, Uart::UCON, Uart::UFCON, Uart::UMCON, Uart::UBRDIV}},
    // IICCON's write goes on only with a transfer under way, and none is at reset.
    {&chip::kIic, {Iic::IICCON, Iic::IICADD}},
    {&chip::kRtc, {}},
};

const ModelledSince *modelled_since(const std::string &name) {
    for (const ModelledSince &m : kModelledSince)
        if (m.block->name == name)
            return &m;
    return nullptr;
}

// An older state's words of a block modelled now: the model from its reset, the words it
// takes written into it.
void load_unmodelled_words(StateFields &s, const ModelledSince &since, MmioDevice &model,
                           GuestLog &log) {
    UnmodelledBlock old(std::string(since.block->name), log);
    s.nested(old);
    model.reset();
    for (const uint32_t offset : since.replayed)
        if (const auto word = old.words().find(offset); word != old.words().end())
            model.write(offset, word->second, 4);
}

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
        uint8_t *tags = memory_->host(kCacheTags.base, kCacheTags.size);
        s.since(
            kModelledBlocksStateFormat, [&] { s.bytes("memory", tags, kCacheTags.size); },
            [&] { std::memset(tags, 0, kCacheTags.size); });
    });
    for (const BlockRow &block : blocks_)
        s.part("BLCK", [&] {
            std::string name = block.name;
            s.field("name", name);
            s.check(name == block.name,
                    std::string("the blocks differ from this board's at ") + block.name);
            const ModelledSince *since = modelled_since(block.name);
            if (since)
                s.since(
                    kModelledBlocksStateFormat, [&] { s.nested(*block.model); },
                    [&] { load_unmodelled_words(s, *since, *block.model, log_); });
            else
                s.nested(*block.model);
        });
    s.part("DEVS", [&] {
        s.declared("console", *console_);
        // Older states had nothing on UART1 and the IIC bus: UART1's console has received
        // nothing, and the EEPROM keeps the content its file gives.
        s.since(
            kModelledBlocksStateFormat,
            [&] {
                s.declared("UART1 console", *uart1_console_);
                s.declared("EEPROM", *eeprom_);
            },
            [&] { uart1_console_->clear(); });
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
