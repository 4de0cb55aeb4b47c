/*
 * Paints the sequencer's state as a grid of 16 tracks by 32 steps, with a heading row above and a
 * line of play text below. draw places everything through column_x, cell and mark, so the geometry
 * is decided in one place. Later fills cover earlier ones, which makes the drawing order matter.
 */
#include "tools/vorn/window/sequencer_pane.h"

#include <string>

namespace vorn::window {

namespace {

constexpr uint32_t kInk = rgb(0xD8, 0xE0, 0xD0);
constexpr uint32_t kEditorKeyInk = rgb(0x90, 0xA8, 0x98);

std::string hex_digit(unsigned k) {
    return std::string(1, "0123456789ABCDEF"[k & 15]);
}

} // namespace

// Steps run right to left: step 31 is leftmost and step 0 rightmost. Step 23 has position 8 and so
// gets one extra kGroup. The step must be within 0..31.
int SequencerPane::column_x(const Rect &pane, unsigned step) {
    const int position = 31 - int(step); // 0 for the first step of a pass
    return pane.x + 2 + kLabel + position * kCell + (position / 8) * kGroup;
}

// The inset lets the current step's column show around its cells.
Rect SequencerPane::cell(const Rect &pane, unsigned track, unsigned step) {
    const int y = pane.y + 2 + (1 + int(track)) * kRow;
    return {column_x(pane, step) + 1, y + 3, kCell - 2, kRow - 6};
}

Rect SequencerPane::mark(const Rect &pane, unsigned track) {
    const int y = pane.y + 2 + (1 + int(track)) * kRow;
    return {pane.x + 2 + int(Font::kWidth) + 1, y + 4, int(Font::kWidth) - 2, kRow - 8};
}

void SequencerPane::draw(Canvas &canvas, const Font &font, const Rect &pane,
                         const SequencerState *state) {
    canvas.fill(pane, kBack);
    if (!state)
        return;
    // The current step's column, under everything else.
    canvas.fill({column_x(pane, state->step), pane.y + 2, kCell, 17 * kRow}, kNow);
    // One digit per pair of steps, above the even one: 0 over step 0, F over step 30.
    for (unsigned step = 0; step < 32; step += 2)
        canvas.text(font, column_x(pane, step), pane.y + 2, hex_digit(step / 2), kEditorKeyInk);
    for (unsigned k = 0; k < 16; ++k) {
        const TrackState &t = state->tracks[k];
        const int y = pane.y + 2 + (1 + int(k)) * kRow;
        canvas.text(font, pane.x + 2, y, hex_digit(k), kInk);
        const Rect m = mark(pane, k);
        if (t.sounding())
            canvas.fill(m, kMark);
        else if (t.armed())
            canvas.outline(m, kMark);
        for (unsigned step = 0; step < 32; ++step)
            canvas.fill(cell(pane, k, step), t.steps[step] ? kSet : step % 2 ? kOddClear : kClear);
    }
    canvas.text(font, pane.x + 2, pane.y + 2 + 17 * kRow, play_text(state->play), kInk);
}

} // namespace vorn::window
