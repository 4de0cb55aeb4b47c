// The pane beside the panel that shows the sequencer's state: a row per track with its key,
// a mark for armed (a ring) or sounding (a disc), and its 32 steps in the order the tick plays
// them (step 31 first, as the playhead runs on the panel), the odd steps that the editor
// cannot show included. The step the tick is in is a lit column; over the even steps the
// header names the editor's key for each (key k edits step 2k). Under the tracks, the codec's
// volume and whether the tick runs or is paused.
#pragma once

#include "tools/vorn/window/canvas.h"
#include "tools/vorn/window/font.h"
#include "tools/vorn/window/sequencer_state.h"

namespace vorn::window {

struct SequencerPane {
    static constexpr int kCell = 8;  // pixels per step
    static constexpr int kGroup = 3; // extra pixels between groups of eight steps
    static constexpr int kRow = int(Font::kHeight);
    static constexpr int kLabel = 3 * int(Font::kWidth); // key, mark, space
    static constexpr int kWidth = kLabel + 32 * kCell + 3 * kGroup + 4;
    static constexpr int kHeight = (1 + 16 + 1) * kRow + 4; // header, the tracks, the play line

    static constexpr uint32_t kBack = rgb(0x14, 0x20, 0x1A);
    static constexpr uint32_t kNow = rgb(0x3A, 0x52, 0x44);      // the current step's column
    static constexpr uint32_t kSet = rgb(0xF0, 0xD0, 0x60);      // a set step
    static constexpr uint32_t kClear = rgb(0x40, 0x4C, 0x44);    // an even step, clear
    static constexpr uint32_t kOddClear = rgb(0x2A, 0x34, 0x2E); // an odd step, clear
    static constexpr uint32_t kMark = rgb(0x70, 0xE0, 0x70);     // armed or sounding

    // Where step `step` of `track` is drawn, inside the pane `pane`.
    static Rect cell(const Rect &pane, unsigned track, unsigned step);
    // The column of a step from the pane's left, 0 for step 31.
    static int column_x(const Rect &pane, unsigned step);
    // Where the state mark of `track` is drawn.
    static Rect mark(const Rect &pane, unsigned track);

    // Without a state (an image that is not Vorn's) the pane is only its background.
    static void draw(Canvas &canvas, const Font &font, const Rect &pane,
                     const SequencerState *state);
};

} // namespace vorn::window
