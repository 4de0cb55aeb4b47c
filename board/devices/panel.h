// The S3CEV40's STN panel, 320 x 240 with 16 grey levels: level 0 is white (the pixel
// undriven), 15 black. It shows the frames the LCD controller fetches; with the video off it
// is dark: no pixel is driven, levels() all read 0, lit() is false, and front ends and
// screenshots draw every pixel in off_rgb(), the unpowered glass, a dull grey-green darker
// than level 0, so a switched-off panel differs from a white frame.
// Screenshots are 8-bit RGB PNG files in the colours of rgb(), scaled by pixel replication.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/state/state_fields.h"

namespace vorn {

class Panel {
  public:
    explicit Panel(unsigned width = 320, unsigned height = 240);

    unsigned width() const { return width_; }
    unsigned height() const { return height_; }

    // A frame of width() x height() levels, row after row; only the 4 data bits of each
    // level count. Throws std::invalid_argument for a frame of another size.
    void show(const std::vector<uint8_t> &grey);
    // A frame of another size (the controller set up for other dimensions): its top-left corner
    // is shown, and the glass it does not reach shows level 0.
    void show(const std::vector<uint8_t> &grey, unsigned frame_width, unsigned frame_height);
    // Video off.
    void dark();
    // For a snapshot, listed once: what it holds, set back without telling its listeners.
    void state(StateFields &s);

    bool lit() const { return lit_; }
    const std::vector<uint8_t> &levels() const { return levels_; }
    // Throws std::out_of_range outside the panel.
    uint8_t pixel(unsigned x, unsigned y) const;

    // The colour a front end draws for a level (0 lightest, 15 darkest) and for a dark panel.
    static std::array<uint8_t, 3> rgb(uint8_t level);
    static std::array<uint8_t, 3> off_rgb() { return {0x6C, 0x74, 0x66}; }

    // What the panel shows now, each pixel as a scale x scale block. Throws
    // std::runtime_error naming the path and the reason when the file cannot be written.
    void write_png(const std::string &path, unsigned scale = 1) const;

  private:
    unsigned width_, height_;
    std::vector<uint8_t> levels_;
    bool lit_ = false;
};

} // namespace vorn
