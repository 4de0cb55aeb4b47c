// The window's drawing of the board without a display: the 8-segment latch's bits each light
// a segment of their own when 0, the keys lie as the keypad's rows and columns and answer the
// mouse, and nothing overlaps at any scale. Also the console pane's lines.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tools/vorn/window/board_view.h"
#include "tools/vorn/window/console_pane.h"

namespace vorn::window {
namespace {

// The canvas pixels, inside the digit, whose colour differs from the all-dark picture.
std::set<size_t> lit_pixels(const BoardView &view, uint8_t latch) {
    // Both canvases have the view's full size and are drawn from one scene object, so the latch
    // value is the only thing that can make them differ.
    const BoardLayout &l = view.layout();
    Canvas dark(l.width, l.height), lit(l.width, l.height);
    BoardScene scene;
    view.draw(dark, scene);
    // Set only after the dark picture is drawn: that one uses the scene's default segments, which
    // the 0xFF check in the first test shows to look the same as a dark latch.
    scene.segments = latch;
    view.draw(lit, scene);
    std::set<size_t> pixels;
    for (int y = l.digit.y; y < l.digit.y + l.digit.h; ++y)
        for (int x = l.digit.x; x < l.digit.x + l.digit.w; ++x)
            if (dark.at(x, y) != lit.at(x, y))
                pixels.insert(size_t(y) * l.width + x);
    // Each pixel is stored as y * width + x, so sets taken from the same view can be compared and
    // merged.
    return pixels;
}

TEST(BoardViewTest, EachLatchBitAtZeroLightsASegmentOfItsOwn) {
    const BoardView view(2, Font{});
    EXPECT_TRUE(lit_pixels(view, 0xFF).empty()) << "0xFF is dark";
    std::set<size_t> seen;
    size_t total = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        // One bit is cleared and the other seven stay at 1: bit 3 gives 0xF7.
        const std::set<size_t> segment = lit_pixels(view, uint8_t(~(1u << bit)));
        EXPECT_GT(segment.size(), 10u) << "bit " << bit;
        total += segment.size();
        seen.insert(segment.begin(), segment.end());
    }
    // The total counts a pixel once for each bit that lights it, the set only once, so the two are
    // equal only if no two segments share a pixel.
    EXPECT_EQ(seen.size(), total) << "two bits light the same pixels";
    EXPECT_EQ(lit_pixels(view, 0x00).size(), total) << "all eight together";
}

TEST(BoardViewTest, KeysLieAsTheKeypadsRowsAndAnswerTheMouseAtEveryScale) {
    for (unsigned scale = 1; scale <= BoardLayout::kMaxScale; ++scale) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const BoardView view(scale, Font{});
        const BoardLayout &l = view.layout();
        EXPECT_EQ(l.panel.w, int(320 * scale));
        EXPECT_EQ(l.panel.h, int(240 * scale));
        // Every part that must stay clear of the others is gathered here: these eight, then the
        // sixteen keys and two buttons, 26 rectangles in all.
        std::vector<Rect> all = {l.panel,   l.digit,  l.leds[0], l.leds[1],
                                 l.console, l.status, l.hint,    l.sequencer};
        for (unsigned k = 0; k < 16; ++k) {
            const Rect &r = l.keys[k];
            all.push_back(r);
            // Keys 3, 7, 11 and 15 end their rows and have no right-hand neighbour; likewise keys
            // 12 to 15 have no row below.
            if (k % 4 != 3) {
                EXPECT_LT(r.x, l.keys[k + 1].x) << "key " << k << " left of the next";
            }
            if (k < 12) {
                EXPECT_LT(r.y, l.keys[k + 4].y) << "key " << k << " above the next row's";
            }
            const auto hit = view.control_at(r.x + r.w / 2, r.y + r.h / 2);
            ASSERT_TRUE(hit.has_value());
            EXPECT_EQ(*hit, BoardControl::of_key(k));
        }
        for (int i = 0; i < 2; ++i) {
            const Rect &r = l.buttons[i];
            all.push_back(r);
            const auto hit = view.control_at(r.x + r.w / 2, r.y + r.h / 2);
            ASSERT_TRUE(hit.has_value());
            EXPECT_EQ(*hit, BoardControl::of_button(i == 0 ? Pushbuttons::Button::Left
                                                           : Pushbuttons::Button::Right));
        }
        EXPECT_FALSE(view.control_at(l.panel.x + 5, l.panel.y + 5).has_value());
        for (size_t a = 0; a < all.size(); ++a) {
            EXPECT_LE(all[a].x + all[a].w, l.width);
            EXPECT_LE(all[a].y + all[a].h, l.height);
            for (size_t b = a + 1; b < all.size(); ++b) {
                // Rectangles that only touch count as apart: one at x 0 with width 10 ends where
                // one at x 10 begins.
                const bool apart =
                    all[a].x + all[a].w <= all[b].x || all[b].x + all[b].w <= all[a].x ||
                    all[a].y + all[a].h <= all[b].y || all[b].y + all[b].h <= all[a].y;
                EXPECT_TRUE(apart) << "parts " << a << " and " << b << " overlap";
            }
        }
    }
    // The loop above has shown 1 and kMaxScale to be accepted; these are the values just outside
    // that range.
    EXPECT_THROW(BoardView(0, Font{}), std::invalid_argument);
    EXPECT_THROW(BoardView(BoardLayout::kMaxScale + 1, Font{}), std::invalid_argument);
}

TEST(ConsolePaneTest, KeepsTheLastRowsCutAtTheWidth) {
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // The control-byte case splits its literal because a hex escape takes in every hex digit after
    // it, and would swallow the b.
    const Case cases[] = {
        {"line feeds end lines; a CR before one is dropped", "ab\r\ncd", {"ab", "cd"}},
        {"only the last three lines", "1\n2\n3\n4\n5", {"3", "4", "5"}},
        {"a line longer than the pane goes on in the next", "abcdefghij", {"abcdefgh", "ij"}},
        {"a tab goes to the next multiple of eight", "a\tb", {"a       ", "b"}},
        {"other control bytes are left out",
         "a\x07\x1b"
         "b\x7f",
         {"ab"}},
        {"a line feed at the end leaves an empty line being sent", "x\n", {"x", ""}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Three rows of eight columns, new for each case so no text carries over. In the tab case,
        // a and seven spaces fill the row, which puts b on the next.
        ConsolePane pane(3, 8);
        for (char ch : c.bytes)
            pane.put(ch);
        // Comparing whole vectors also checks the number of lines: two lines sent must give two,
        // not three padded with an empty one.
        EXPECT_EQ(std::vector<std::string>(pane.lines().begin(), pane.lines().end()), c.lines);
    }
}

} // namespace
} // namespace vorn::window
