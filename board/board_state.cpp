// The board's part of a snapshot: each part in turn, the scheduler's queue last, since its
// events are looked up by name among those the parts before it have made (the input
// schedule's).
#include <cstring>

#include "board/board.h"
#include "board/state/state_stream.h"

namespace vorn {

namespace {

struct MemoryPart {
    uint32_t base, size;
};
// The order and sizes here are part of the snapshot's layout: memory contents are written back to
// back with no base or size beside them, so saving and loading must walk this same table.
constexpr MemoryPart kMemories[] = {{layout::kRomBase, layout::kRomSize},
                                    {layout::kSdramBase, layout::kSdramSize},
                                    {layout::kSramBase, layout::kSramSize}};

// Writes a count, then 13 bytes a frame: 8 for the cycle, 2 for each channel and 1 for the format.
// `load_frames` must read the same fields in the same order.
void save_frames(StateWriter &out, const std::vector<AudioFrame> &frames) {
    out.u32(uint32_t(frames.size()));
    for (const AudioFrame &f : frames) {
        out.u64(f.cycle);
        out.u16(uint16_t(f.left));
        out.u16(uint16_t(f.right));
        // One bit a flag: a frame with `fs384` and `bits16` set but not `msb_justified` gives 2 |
        // 4 = 6.
        out.u8(uint8_t(f.format.msb_justified | f.format.fs384 << 1 | f.format.bits16 << 2));
    }
}

std::vector<AudioFrame> load_frames(StateReader &in) {
    // 13 is the size in bytes of one saved frame, and has to change with the fields `save_frames`
    // writes.
    std::vector<AudioFrame> frames(in.count(13));
    for (AudioFrame &f : frames) {
        f.cycle = in.u64();
        // The cast brings back the sign: a sample of -2 is saved as 0xFFFE and read as -2 again.
        f.left = int16_t(in.u16());
        f.right = int16_t(in.u16());
        const uint8_t format = in.u8();
        f.format = IisFormat{bool(format & 1), bool(format & 2), bool(format & 4)};
    }
    return frames;
}

} // namespace

void Board::save_state(StateWriter &out) {
    out.begin("CLCK");
    clock_.save_state(out);
    out.end();
    out.begin("CPU ");
    cpu_->save_state(out);
    out.end();
    out.begin("MEMS");
    for (const MemoryPart &m : kMemories)
        out.bytes(memory_->host(m.base, m.size), m.size);
    out.end();
    for (const BlockRow &block : blocks_) {
        out.begin("BLCK");
        // The name goes ahead of the model's state so that `load_state` can tell a different block
        // table before handing the data to the wrong model.
        out.text(block.name);
        block.model->save_state(out);
        out.end();
    }
    out.begin("DEVS");
    console_->save_state(out);
    leds_->save_state(out);
    // Through `panel()`, not `panel_`, so that the picture is brought up to the present time
    // before it is saved.
    panel().save_state(out);
    buttons_->save_state(out);
    codec_->save_state(out);
    input_->save_state(out);
    out.end();
    out.begin("LOG ");
    log_.save_state(out);
    out.end();
    out.begin("BORD");
    save_own_state(out);
    out.end();
    out.begin("SCHD");
    scheduler_.save_state(out);
    out.end();
}

// Reads the sections in exactly the order `save_state` writes them. Parts are overwritten as they
// are read, so a throw midway leaves the earlier ones already loaded.
void Board::load_state(StateReader &in) {
    in.begin("CLCK");
    clock_.load_state(in);
    in.end();
    in.begin("CPU ");
    cpu_->load_state(in);
    in.end();
    in.begin("MEMS");
    for (const MemoryPart &m : kMemories)
        in.bytes(memory_->host(m.base, m.size), m.size);
    in.end();
    for (const BlockRow &block : blocks_) {
        in.begin("BLCK");
        if (in.text() != block.name)
            throw StateError(std::string("the blocks differ from this board's at ") + block.name);
        block.model->load_state(in);
        in.end();
    }
    in.begin("DEVS");
    console_->load_state(in);
    leds_->load_state(in);
    // Straight to `panel_`: `panel()` could first refresh the picture from a board that is only
    // partly loaded.
    panel_->load_state(in);
    buttons_->load_state(in);
    codec_->load_state(in);
    input_->load_state(in);
    in.end();
    in.begin("LOG ");
    log_.load_state(in);
    in.end();
    in.begin("BORD");
    load_own_state(in);
    in.end();
    in.begin("SCHD");
    scheduler_.load_state(in);
    in.end();
    // Marks the loaded picture as current, so `panel()` keeps it until time moves on. It comes
    // after the scheduler's load because it takes the time from there.
    panel_updated_at_ = scheduler_.now();
}

void Board::save_own_state(StateWriter &out) const {
    save_frames(out, audio_out_);
    save_frames(out, dac_out_);
    out.boolean(fatal_.has_value());
    if (fatal_) {
        out.text(fatal_->message);
        out.u32(fatal_->caller);
        out.f64(fatal_->seconds);
        out.text(fatal_->cause);
    }
    out.u32(resets_);
    execution_->save_state(out);
}

void Board::load_own_state(StateReader &in) {
    audio_out_ = load_frames(in);
    dac_out_ = load_frames(in);
    // A fatal error recorded before the load must not outlast it when the snapshot holds none.
    fatal_.reset();
    if (in.boolean()) {
        FirmwareFatal f;
        f.message = in.text();
        f.caller = in.u32();
        f.seconds = in.f64();
        f.cause = in.text();
        fatal_ = f;
    }
    resets_ = in.u32();
    execution_->load_state(in);
}

} // namespace vorn
