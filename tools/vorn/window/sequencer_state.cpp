/*
 * Copies the firmware's track table and step counter out of guest memory, joins them with the
 * codec's and the interrupt controller's state, and puts parts of the result into words. Both
 * reads must succeed before anything is decoded, so a failed read gives no half-filled state. The
 * names of the loaded sounds come from the session's options and need no board; a track's address
 * then decides between such a name and "recorded".
 */
#include "tools/vorn/window/sequencer_state.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "board/assets/preset_layout.h"
#include "board/machine/s3c44b0x.h"
#include "tools/vorn/asset_options.h"

namespace vorn::window {

std::optional<SequencerState> read_sequencer(FrontFace &board) {
    const contract::Addresses *at = board.firmware().addresses();
    if (!at)
        return std::nullopt;
    // From the memories: no device is ever read.
    uint8_t table[contract::kTracks * contract::kTrackRecordSize];
    uint8_t step[1];
    if (!board.read_guest(at->tracks, table, sizeof table) ||
        !board.read_guest(at->slot_number, step, sizeof step))
        return std::nullopt;
    SequencerState state;
    for (unsigned k = 0; k < contract::kTracks; ++k) {
        const uint8_t *record = table + k * contract::kTrackRecordSize;
        TrackState &t = state.tracks[k];
        // Built byte by byte, lowest first, so neither the host's byte order nor the record's
        // alignment matters: 00 10 00 0C gives 0x0C001000.
        t.saddr = uint32_t(record[contract::kTrackSaddr]) |
                  uint32_t(record[contract::kTrackSaddr + 1]) << 8 |
                  uint32_t(record[contract::kTrackSaddr + 2]) << 16 |
                  uint32_t(record[contract::kTrackSaddr + 3]) << 24;
        t.on = record[contract::kTrackOn] != 0;
        t.playing = record[contract::kTrackPlaying] != 0;
        t.loop = record[contract::kTrackLoop] != 0;
        for (unsigned s = 0; s < contract::kSteps; ++s)
            t.steps[s] = record[contract::kTrackSlot + s] != 0;
    }
    // The remainder keeps the step in range whatever byte the memory holds: 32 becomes 0.
    state.step = *step % contract::kSteps;
    const CodecState &codec = board.codec_state();
    state.play = {codec.volume, codec.mute, board.interrupt_unmasked(chip::TIMER0)};
    return state;
}

std::string play_text(const PlayState &play) {
    const double gain = Uda1341::volume_gain(play.volume_code);
    std::string text = "volume ";
    // A gain of zero has no finite logarithm, so it counts as muted. A gain of 0.5 gives 20 *
    // log10(0.5) = -6.02, shown as "-6 dB".
    if (play.muted || gain <= 0) {
        text += "muted";
    } else {
        char db[16];
        std::snprintf(db, sizeof db, "%.0f dB", 20 * std::log10(gain));
        text += db;
    }
    return text + (play.tick_running ? "  playing" : "  paused");
}

SoundNames loaded_sounds(const SessionOptions &options) {
    SoundNames names;
    for (unsigned k = 0; k < contract::kTracks; ++k)
        names[k] =
            assets::kPresetSlots[k].empty() ? "empty" : std::string(assets::kPresetSlots[k].name);
    // The options were checked when the session loaded them; the last one for a track wins.
    for (const std::string &option : options.samples)
        names[track_of_option(option)] =
            std::filesystem::path(file_of_option(option)).stem().string();
    return names;
}

KeySound key_sound(const SoundNames &loaded, unsigned track, const TrackState &state) {
    const bool recorded = state.saddr != assets::kPresetSlots[track].address;
    return {recorded ? "recorded" : loaded[track], state.loop};
}

} // namespace vorn::window
