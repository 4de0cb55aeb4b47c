// The board's STN panel: what it holds after a frame and when dark, its colours, and its
// screenshots read back with libpng alone.
#include <gtest/gtest.h>

#include <png.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/devices/panel.h"
#include "support/files.h"

namespace vorn {
namespace {

namespace fs = std::filesystem;

using Rgb = std::array<uint8_t, 3>;

// The documented ends of the scale and the dark glass.
constexpr Rgb kLevel0 = {0xC8, 0xD4, 0xBC};
// Each channel is lower here than at level 0, so a higher level means a darker pixel.
constexpr Rgb kLevel15 = {0x1C, 0x24, 0x30};
// Level 5 is a third of the way: (200 x 10 + 28 x 5) / 15 = 142.7, (212 x 10 + 36 x 5) / 15
// = 153.3, (188 x 10 + 48 x 5) / 15 = 141.3, each rounded to the nearest.
constexpr Rgb kLevel5 = {143, 153, 141};
// Its channels sum to 326, between the 600 of level 0 and the 112 of level 15.
constexpr Rgb kOff = {0x6C, 0x74, 0x66};

// Rows run from the top with no padding, three bytes a pixel: in a picture 16 wide, (15, 0) starts
// at byte 45. The coordinates are not checked, so callers assert the size first.
struct Picture {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
    Rgb at(unsigned x, unsigned y) const {
        const uint8_t *p = &rgb[(size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// Read with libpng's own decoder, converted to 8-bit RGB.
Picture read_png(const std::string &path) {
    png_image image;
    // libpng's simplified API wants the structure zeroed and its version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    Picture pic;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        // The 0 x 0 picture returned here fails the callers' size assertions before they can index
        // the empty vector.
        ADD_FAILURE() << path << ": " << image.message;
        return pic;
    }
    // This looks at the file's own format, so it must come before the next line asks for RGB;
    // after that, a grey file would be converted without notice.
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_COLOR, unsigned(PNG_FORMAT_FLAG_COLOR));
    image.format = PNG_FORMAT_RGB;
    pic.width = image.width;
    pic.height = image.height;
    // The size follows from the format, so RGB has to be set by now: 960 x 720 takes 2,073,600
    // bytes.
    pic.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 makes libpng pack the rows tightly, as Picture::at() expects.
    if (!png_image_finish_read(&image, nullptr, pic.rgb.data(), 0, nullptr))
        ADD_FAILURE() << path << ": " << image.message;
    return pic;
}

// A plain unweighted sum, enough to put two colours in order.
unsigned lightness(const Rgb &c) {
    return c[0] + c[1] + c[2];
}

class PanelTest : public ::testing::Test {
  protected:
    std::string file(const std::string &name) const { return (dir / name).string(); }

    // Declared before `dir`, whose initialiser calls it: members are built in the order of
    // declaration.
    const testing::TestDirectory scratch{"vorn-panel"};
    const fs::path dir = scratch.path();
    Panel panel;
};

TEST_F(PanelTest, StartsDarkWithEveryPixelUndriven) {
    EXPECT_EQ(panel.width(), 320u);
    EXPECT_EQ(panel.height(), 240u);
    EXPECT_FALSE(panel.lit());
    EXPECT_EQ(panel.levels(), std::vector<uint8_t>(320 * 240, 0));
}

TEST_F(PanelTest, ShowsAFrameAndGoesDarkAgain) {
    std::vector<uint8_t> frame(320 * 240, 0);
    frame[0] = 15;
    // A pixel's index is y * 320 + x, so marks in three corners expose swapped axes or a flipped
    // row order.
    frame[319] = 5;                // top-right
    frame[239 * 320] = 10;         // bottom-left
    frame[120 * 320 + 160] = 0x1A; // only the 4 data bits reach the panel
    panel.show(frame);
    EXPECT_TRUE(panel.lit());
    EXPECT_EQ(panel.pixel(0, 0), 15);
    EXPECT_EQ(panel.pixel(319, 0), 5);
    EXPECT_EQ(panel.pixel(0, 239), 10);
    // 0x1A & 0x0F = 10.
    EXPECT_EQ(panel.pixel(160, 120), 10);
    EXPECT_EQ(panel.pixel(1, 0), 0);
    // x needs its own check: index 320 lies inside the frame, as pixel (0, 1).
    EXPECT_THROW(panel.pixel(320, 0), std::out_of_range);
    EXPECT_THROW(panel.pixel(0, 240), std::out_of_range);
    // One row short of a full frame.
    EXPECT_THROW(panel.show(std::vector<uint8_t>(320 * 239)), std::invalid_argument);
    panel.dark();
    EXPECT_FALSE(panel.lit());
    EXPECT_EQ(panel.pixel(0, 0), 0);
    EXPECT_EQ(panel.levels(), std::vector<uint8_t>(320 * 240, 0));
}

TEST_F(PanelTest, AFrameOfAnotherSizeIsCroppedOrPadded) {
    Panel small(4, 2);
    // 3 x 3: the third row does not fit, the fourth column is not driven.
    small.show({1, 2, 3, 4, 5, 6, 7, 8, 9}, 3, 3);
    // Source rows are 3 apart, not 4, so the 4 opens the second row instead of filling the first.
    EXPECT_EQ(small.levels(), (std::vector<uint8_t>{1, 2, 3, 0, 4, 5, 6, 0}));
    // 6 x 1: the row is cut at the panel's edge, the second row is not driven.
    small.show({1, 2, 3, 4, 5, 6}, 6, 1);
    // The 5 and 6 do not spill into the second row, and the 4, 5, 6 left there by the previous
    // frame are cleared.
    EXPECT_EQ(small.levels(), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0, 0, 0}));
    // Another size is accepted, but the number of levels must match it: 2 x 2 needs four.
    EXPECT_THROW(small.show({1, 2, 3}, 2, 2), std::invalid_argument);
}

TEST_F(PanelTest, ColoursRunFromLightToDark) {
    EXPECT_EQ(Panel::rgb(0), kLevel0);
    EXPECT_EQ(Panel::rgb(5), kLevel5);
    EXPECT_EQ(Panel::rgb(15), kLevel15);
    for (uint8_t level = 1; level < 16; ++level)
        EXPECT_LT(lightness(Panel::rgb(level)), lightness(Panel::rgb(level - 1)))
            << "level " << int(level);
    // The dark glass is neither the white nor the black of a lit panel.
    EXPECT_NE(Panel::off_rgb(), kLevel0);
    EXPECT_NE(Panel::off_rgb(), kLevel15);
    EXPECT_EQ(Panel::off_rgb(), kOff);
}

TEST_F(PanelTest, ScreenshotHoldsTheLevelsAtEachScale) {
    // Left third level 0, middle third level 5, right third level 15; one black pixel at
    // (1, 2) in the white third.
    std::vector<uint8_t> frame(320 * 240);
    for (unsigned y = 0; y < 240; ++y)
        for (unsigned x = 0; x < 320; ++x)
            frame[y * 320 + x] = x < 107 ? 0 : x < 214 ? 5 : 15;
    // Off the diagonal, so that a transposed picture would show it at (2, 1) and fail.
    frame[2 * 320 + 1] = 15;
    panel.show(frame);
    for (unsigned scale : {1u, 3u}) {
        // A name for each scale, so the second pass cannot read back the first one's file.
        const std::string path = file("shot-" + std::to_string(scale) + ".png");
        panel.write_png(path, scale);
        const Picture pic = read_png(path);
        ASSERT_EQ(pic.width, 320 * scale);
        ASSERT_EQ(pic.height, 240 * scale);
        for (unsigned y = 0; y < pic.height; ++y)
            for (unsigned x = 0; x < pic.width; ++x) {
                // Division maps each picture pixel back to its panel pixel: at scale 3, x 3..5 and
                // y 6..8 all give (1, 2), a solid 3 x 3 block with no blending at its edges.
                const unsigned px = x / scale, py = y / scale;
                const Rgb want = (px == 1 && py == 2) ? kLevel15
                                 : px < 107           ? kLevel0
                                 : px < 214           ? kLevel5
                                                      : kLevel15;
                // Stops at the first wrong pixel; at scale 3 there are 691,200 that could each
                // report.
                ASSERT_EQ(pic.at(x, y), want)
                    << "scale " << scale << " at (" << x << ", " << y << ")";
            }
    }
}

TEST_F(PanelTest, ScreenshotOfARampGetsDarkerLevelByLevel) {
    // One row in which the column number is also the level.
    Panel ramp(16, 1);
    ramp.show({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    ramp.write_png(file("ramp.png"));
    const Picture pic = read_png(file("ramp.png"));
    ASSERT_EQ(pic.width, 16u);
    ASSERT_EQ(pic.height, 1u);
    EXPECT_EQ(pic.at(0, 0), kLevel0);
    EXPECT_EQ(pic.at(15, 0), kLevel15);
    for (unsigned x = 1; x < 16; ++x)
        EXPECT_LT(lightness(pic.at(x, 0)), lightness(pic.at(x - 1, 0))) << "level " << x;
}

TEST_F(PanelTest, ScreenshotOfADarkPanelIsAllGlass) {
    // Driven fully black first, so leftover levels would show. Since dark() leaves every level 0,
    // the glass colour must come from the panel being unlit, not from its levels.
    panel.show(std::vector<uint8_t>(320 * 240, 15));
    panel.dark();
    panel.write_png(file("dark.png"), 2);
    const Picture pic = read_png(file("dark.png"));
    ASSERT_EQ(pic.width, 640u);
    ASSERT_EQ(pic.height, 480u);
    for (unsigned y = 0; y < pic.height; ++y)
        for (unsigned x = 0; x < pic.width; ++x)
            ASSERT_EQ(pic.at(x, y), kOff) << "at (" << x << ", " << y << ")";
}

TEST_F(PanelTest, ScreenshotFailuresNameThePathAndTheReason) {
    struct Case {
        std::string path;
        unsigned scale;
        const char *reason;
    };
    // The last case would be 32,000,000 x 24,000,000 pixels.
    const Case cases[] = {
        {file("no-such-dir/shot.png"), 1, "No such file or directory"},
        {file("zero.png"), 0, "scale"},
        {file("huge.png"), 100000, "too large"},
    };
    for (const auto &c : cases) {
        // Only std::runtime_error is caught, so a std::invalid_argument, as show() throws, would
        // escape and fail the test even for scale 0.
        try {
            panel.write_png(c.path, c.scale);
            ADD_FAILURE() << c.path << " was written";
        } catch (const std::runtime_error &e) {
            const std::string what = e.what();
            EXPECT_NE(what.find(c.path), std::string::npos) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << what;
            // The message has to stay on one line.
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
        // A refused screenshot must not leave an empty or partial file behind.
        EXPECT_FALSE(fs::exists(c.path)) << c.path;
    }
}

} // namespace
} // namespace vorn
