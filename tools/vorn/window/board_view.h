// The board as the window draws it: the panel at an integer scale with the console's last lines
// under it; beside it the 8-segment display, the two LEDs, the 4x4 keypad and the two
// pushbuttons (each key with its code, the PC key that plays it, its track's sound and whether
// that is a loop or one-shot) and what the keys do where the firmware waits; beside those the
// sequencer's pane; a status line along the foot. Also which control lies under a mouse
// position.
//
// The 8-segment latch's bits light, when 0: bit 0 segment a (top), 1 b (top right),
// 2 c (bottom right), 3 d (bottom), 4 e (bottom left), 5 f (top left), 6 g (middle), 7 the
// decimal point.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "board/devices/panel.h"
#include "tools/vorn/run_options.h"
#include "tools/vorn/window/canvas.h"
#include "tools/vorn/window/console_pane.h"
#include "tools/vorn/window/font.h"
#include "tools/vorn/window/key_map.h"
#include "tools/vorn/window/sequencer_state.h"

namespace vorn::window {

struct BoardLayout {
    static constexpr unsigned kMaxScale = kMaxWindowScale;
    // Throws std::invalid_argument for a scale outside 1..kMaxScale.
    static BoardLayout for_scale(unsigned scale);

    unsigned scale = 1;
    int width = 0, height = 0;
    Rect panel;                  // 320 x 240 panel pixels, scale x scale each
    Rect digit;                  // the 8-segment display
    std::array<Rect, 2> leds;    // left, right
    std::array<Rect, 16> keys;   // key k at row k / 4, column k % 4
    std::array<Rect, 2> buttons; // left, right
    Rect controls;               // beside the panel: display, LEDs, keys, buttons
    Rect hint;                   // under the buttons: what the keys do now
    Rect sequencer;              // under the hint: the sequencer's pane
    Rect console;                // the console pane
    Rect status;                 // the status line
    size_t console_rows = 0, console_columns = 0;
};

// How the picture drawn for a scale fills a window of any size: the largest scale whose
// picture the window holds whole (1 when none does), that picture stretched to the window
// keeping its aspect, centred, so the panel keeps its 4:3.
struct WindowFit {
    static WindowFit for_window(int width, int height);

    unsigned scale = 1;
    int canvas_width = 0, canvas_height = 0; // the picture as drawn, BoardLayout::for_scale
    Rect picture;                            // where it shows in the window
    // A rectangle of the picture where it shows in the window, and back for a point.
    Rect to_window(const Rect &r) const;
    std::pair<int, int> to_canvas(int x, int y) const;
};

// What the board shows at one moment.
struct BoardScene {
    const Panel *panel = nullptr;
    uint16_t keys_down = 0; // bit k: key k held
    std::array<bool, 2> buttons_down{};
    std::array<bool, 2> leds_lit{};
    uint8_t segments = 0xFF; // the latch, active low
    const ConsolePane *console = nullptr;
    std::string status;
    std::array<KeySound, 16> sounds{};       // by key; empty names draw none
    std::optional<SequencerState> sequencer; // none: an image that is not Vorn's
    std::array<std::string, 2> hint;         // two lines
};

class BoardView {
  public:
    // The parts of the picture, each drawn over its own rectangle.
    enum Part : unsigned {
        kPanel = 1,
        kControls = 2,
        kConsole = 4,
        kStatus = 8,
        kHint = 16,
        kSequencer = 32,
        kAll = 63
    };

    BoardView(unsigned scale, Font font);

    const BoardLayout &layout() const { return layout_; }
    const Font &font() const { return font_; }

    // kAll draws the whole picture; fewer parts draw only theirs over a canvas that holds a
    // whole picture already.
    void draw(Canvas &canvas, const BoardScene &scene, unsigned parts = kAll) const;
    Rect part_rect(Part part) const;
    std::optional<BoardControl> control_at(int x, int y) const;

    // The colours of a key's face, released and held (for the window's tests too).
    static constexpr uint32_t kKeyFace = rgb(0xE4, 0xE2, 0xD8);
    static constexpr uint32_t kKeyHeld = rgb(0x8C, 0x8A, 0x80);
    // The ink of a key's last line: a loop track, a one-shot track; and of the hint.
    static constexpr uint32_t kLoopInk = rgb(0x20, 0x70, 0x30);
    static constexpr uint32_t kOneShotInk = rgb(0x90, 0x38, 0x20);
    static constexpr uint32_t kHintInk = rgb(0xF8, 0xE8, 0x90);
    // Lines of text a key shows its sound's name in, and how many characters each holds.
    static constexpr unsigned kNameLines = 2, kNameColumns = 9;
    // The name on a key, cut into its lines at spaces where it can be.
    static std::array<std::string, kNameLines> name_lines(const std::string &name);

  private:
    void draw_controls(Canvas &canvas, const BoardScene &scene) const;
    void draw_digit(Canvas &canvas, uint8_t segments) const;
    void draw_key(Canvas &canvas, const Rect &r, bool held, const std::string &code,
                  const std::string &pc_key, const KeySound *sound) const;
    void draw_console(Canvas &canvas, const ConsolePane *console) const;

    BoardLayout layout_;
    Font font_;
    std::array<std::string, 16> key_labels_;
    std::array<std::string, 2> button_labels_;
};

} // namespace vorn::window
