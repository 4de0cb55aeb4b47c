// The window's drawing of the board without a display: the 8-segment latch's bits each light
// a segment of their own when 0, the keys lie as the keypad's rows and columns and answer the
// mouse, and nothing overlaps at any scale. Also the console pane's lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tools/vorn/run_options.h"
#include "tools/vorn/window/board_view.h"
#include "tools/vorn/window/console_pane.h"

namespace vorn::window {
namespace {

// The canvas pixels, inside the digit, whose colour differs from the all-dark picture.
std::set<size_t> lit_pixels(const BoardView &view, uint8_t latch) {
    // The two canvases have the same size and the two draws share one scene that differs only in
    // its segments, so a pixel that differs can only come from the latch. The first draw relies on
    // a default BoardScene showing no lit segment. If it did, the set would hold the wrong pixels.
    const BoardLayout &l = view.layout();
    Canvas dark(l.width, l.height), lit(l.width, l.height);
    BoardScene scene;
    view.draw(dark, scene);
    scene.segments = latch;
    view.draw(lit, scene);
    std::set<size_t> pixels;
    // Only the digit's rectangle is scanned. Each pixel is stored as y * width + x, a number
    // unique within the canvas, so sets from several calls can be compared as long as they come
    // from the same view.
    for (int y = l.digit.y; y < l.digit.y + l.digit.h; ++y)
        for (int x = l.digit.x; x < l.digit.x + l.digit.w; ++x)
            if (dark.at(x, y) != lit.at(x, y))
                pixels.insert(size_t(y) * l.width + x);
    return pixels;
}

// Adds up the sizes of the eight segments and also collects their union. The two agree only when
// no pixel belongs to two segments.
TEST(BoardViewTest, EachLatchBitAtZeroLightsASegmentOfItsOwn) {
    const BoardView view(2, Font{});
    EXPECT_TRUE(lit_pixels(view, 0xFF).empty()) << "0xFF is dark";
    std::set<size_t> seen;
    size_t total = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
        // Clears one bit and leaves the others at 1: bit 3 gives 0xF7, which lights that segment
        // alone.
        const std::set<size_t> segment = lit_pixels(view, uint8_t(~(1u << bit)));
        EXPECT_GT(segment.size(), 10u) << "bit " << bit;
        total += segment.size();
        seen.insert(segment.begin(), segment.end());
    }
    EXPECT_EQ(seen.size(), total) << "two bits light the same pixels";
    // With every bit at 0 the lit pixels must number exactly the eight segments' sum, so lighting
    // one segment neither hides nor widens another.
    EXPECT_EQ(lit_pixels(view, 0x00).size(), total) << "all eight together";
}

TEST(BoardViewTest, KeysLieAsTheKeypadsRowsAndAnswerTheMouseAtEveryScale) {
    for (unsigned scale = 1; scale <= BoardLayout::kMaxScale; ++scale) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const BoardView view(scale, Font{});
        const BoardLayout &l = view.layout();
        EXPECT_EQ(l.panel.w, int(320 * scale));
        EXPECT_EQ(l.panel.h, int(240 * scale));
        // The parts that must stay apart. The indexes in the overlap message follow this order: 0
        // to 7 are these, 8 to 23 the sixteen keys and 24 to 25 the two buttons, both added below.
        std::vector<Rect> all = {l.panel,   l.digit,  l.leds[0], l.leds[1],
                                 l.console, l.status, l.hint,    l.sequencer};
        for (unsigned k = 0; k < 16; ++k) {
            const Rect &r = l.keys[k];
            all.push_back(r);
            // The last column has no key to its right: key 3 is followed by key 4, which starts
            // the next row.
            if (k % 4 != 3) {
                EXPECT_LT(r.x, l.keys[k + 1].x) << "key " << k << " left of the next";
            }
            // The bottom row, keys 12 to 15, has no row below, and k + 4 would run past the
            // sixteen keys.
            if (k < 12) {
                EXPECT_LT(r.y, l.keys[k + 4].y) << "key " << k << " above the next row's";
            }
            // The centre of the key's rectangle is the point clicked. The result is asserted to
            // hold a value before it is dereferenced.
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
        // Starting b after a compares each pair once and never a part with itself. Parts that only
        // touch count as apart: one at x 0 and 10 wide ends where one at x 10 begins.
        for (size_t a = 0; a < all.size(); ++a) {
            EXPECT_LE(all[a].x + all[a].w, l.width);
            EXPECT_LE(all[a].y + all[a].h, l.height);
            for (size_t b = a + 1; b < all.size(); ++b) {
                const bool apart =
                    all[a].x + all[a].w <= all[b].x || all[b].x + all[b].w <= all[a].x ||
                    all[a].y + all[a].h <= all[b].y || all[b].y + all[b].h <= all[a].y;
                EXPECT_TRUE(apart) << "parts " << a << " and " << b << " overlap";
            }
        }
    }
    // The scales just outside the range, 0 and one past the largest, must throw rather than give a
    // layout.
    EXPECT_THROW(BoardView(0, Font{}), std::invalid_argument);
    EXPECT_THROW(BoardView(BoardLayout::kMaxScale + 1, Font{}), std::invalid_argument);
}

// The window at its default scale fits a 1366x768 laptop screen less its decorations: a
// 32-pixel task bar, a 40-pixel title bar and 8-pixel borders.
TEST(BoardLayoutTest, TheDefaultWindowFitsALaptopScreen) {
    const BoardLayout l = BoardLayout::for_scale(RunOptions{}.scale);
    EXPECT_LE(l.width, 1366 - 2 * 8);
    EXPECT_LE(l.height, 768 - 32 - 40 - 8);
}

// Under the panel, after the margin, the console as wide as the panel reaches down to the
// lowest of the other parts: no empty board under the panel, at any scale.
TEST(BoardLayoutTest, TheConsoleFillsUnderThePanel) {
    for (unsigned scale = 1; scale <= BoardLayout::kMaxScale; ++scale) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        const BoardLayout l = BoardLayout::for_scale(scale);
        EXPECT_EQ(l.console.x, l.panel.x);
        EXPECT_EQ(l.console.w, l.panel.w);
        // The panel's x is the left margin, so the gap below the panel must equal it.
        EXPECT_EQ(l.console.y - (l.panel.y + l.panel.h), l.panel.x) << "the margin only";
        const int console_bottom = l.console.y + l.console.h;
        for (const Rect &r : {l.controls, l.hint, l.sequencer, l.keys[15], l.buttons[1]})
            EXPECT_LE(r.y + r.h, console_bottom);
        // Beyond eight rows, the console may pass the lower of the two column ends by less than
        // one text row. A whole spare row would fail.
        const int columns_bottom = std::max(l.hint.y + l.hint.h, l.sequencer.y + l.sequencer.h);
        EXPECT_TRUE(l.console_rows == 8 || console_bottom - columns_bottom < int(Font::kHeight))
            << "eight rows, more only to reach the columns' foot: " << l.console_rows;
        EXPECT_GT(l.status.y, console_bottom);
        // The division rounds down, so a partial column is not counted. At scale 1 the panel is
        // 320 wide, which leaves 312 pixels for text.
        EXPECT_EQ(l.console_columns, size_t((l.panel.w - 8) / int(Font::kWidth)));
    }
}

// A window of any size shows the picture of the largest scale it holds whole, stretched to the
// window keeping its aspect and centred; the panel stays 4:3 and every key answers the mouse
// where it shows.
TEST(WindowFitTest, AnyWindowShowsTheWholeBoardKeepingItsAspect) {
    const BoardLayout s1 = BoardLayout::for_scale(1), s2 = BoardLayout::for_scale(2),
                      s3 = BoardLayout::for_scale(3);
    // A scale of 0 means that the case does not fix the expected scale; the checks below still
    // require the largest that fits. One pixel short of the scale 3 width must fall back to 2,
    // however much height is spare, and windows smaller than scale 1 still use scale 1, shrunk.
    const struct {
        int width, height;
        unsigned scale;
    } cases[] = {
        {s2.width, s2.height, 2},     {1366, 768, 2},      {s3.width - 1, s3.height + 50, 2},
        {s3.width, s3.height, 3},     {3840, 2160, 0},     {s1.width / 2, s1.height / 2, 1},
        {s1.width - 1, s1.height, 1}, {s1.width, 2000, 1}, {4000, s1.height, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const WindowFit fit = WindowFit::for_window(c.width, c.height);
        const BoardLayout l = BoardLayout::for_scale(fit.scale);
        if (c.scale)
            EXPECT_EQ(fit.scale, c.scale);
        // A window smaller than the scale 1 layout cannot hold any canvas whole, so the bound is
        // then the scale 1 size.
        EXPECT_LE(l.width, std::max(c.width, s1.width));
        EXPECT_LE(l.height, std::max(c.height, s1.height));
        if (fit.scale < BoardLayout::kMaxScale) {
            const BoardLayout next = BoardLayout::for_scale(fit.scale + 1);
            EXPECT_TRUE(next.width > c.width || next.height > c.height) << "the largest";
        }
        EXPECT_EQ(fit.canvas_width, l.width);
        EXPECT_EQ(fit.canvas_height, l.height);
        const Rect &p = fit.picture;
        EXPECT_TRUE(p.x == 0 || p.y == 0) << "the picture touches two sides";
        EXPECT_TRUE(p.w == c.width || p.h == c.height);
        // This is the left margin less the right one. An odd remainder cannot be split evenly: 365
        // spare pixels make 182 and 183, a difference of 1.
        EXPECT_LE(std::abs(2 * p.x + p.w - c.width), 1) << "centred";
        EXPECT_LE(std::abs(2 * p.y + p.h - c.height), 1);
        // Compares the two aspects by cross-multiplying, in 64 bits so that the products cannot
        // overflow. Being one pixel off in the picture's width or height shifts the difference by
        // the layout's height or width, hence the tolerance.
        EXPECT_LE(std::abs(int64_t(p.w) * l.height - int64_t(p.h) * l.width),
                  std::max(l.width, l.height))
            << "the aspect kept";
        const Rect panel = fit.to_window(l.panel);
        EXPECT_NEAR(double(panel.w) / panel.h, 4.0 / 3.0, 0.02);
        const BoardView view(fit.scale, Font{});
        for (const Rect &r : {l.panel, l.status, l.keys[0], l.keys[15], l.sequencer}) {
            const Rect w = fit.to_window(r);
            EXPECT_GE(w.x, 0);
            EXPECT_GE(w.y, 0);
            EXPECT_LE(w.x + w.w, c.width);
            EXPECT_LE(w.y + w.h, c.height);
        }
        for (unsigned k = 0; k < 16; ++k) {
            const Rect w = fit.to_window(l.keys[k]);
            // The click goes the way a real one does: a point in the window is mapped back to the
            // canvas, then looked up there. The view must have the fit's scale, or its keys would
            // lie elsewhere.
            const auto [x, y] = fit.to_canvas(w.x + w.w / 2, w.y + w.h / 2);
            EXPECT_EQ(view.control_at(x, y), BoardControl::of_key(k)) << "key " << k;
        }
    }
}

TEST(ConsolePaneTest, KeepsTheLastRowsCutAtTheWidth) {
    struct Case {
        const char *what;
        std::string bytes;
        std::vector<std::string> lines;
    };
    // The pane is 3 rows of 8 columns. In the tab case "a" and seven spaces fill the first line,
    // so "b" starts the next. The control bytes are split into two literals because a hex escape
    // takes in every hex digit that follows, and "\x1bb" would be one character.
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
        // A new pane for each case, so no text carries over from the one before.
        ConsolePane pane(3, 8);
        for (char ch : c.bytes)
            pane.put(ch);
        EXPECT_EQ(std::vector<std::string>(pane.lines().begin(), pane.lines().end()), c.lines);
    }
}

} // namespace
} // namespace vorn::window
