// The window front end for real, on an X server of the test's own (Xvfb) with SDL's dummy
// audio device: the firmware booted and played through SDL key and mouse events, the
// window's screenshots read back and checked against the panel and the keys held, and the
// ways a run ends.
#include <gtest/gtest.h>

#include <png.h>
#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "board/bring_up.h"
#include "support/environment.h"
#include "support/files.h"
#include "support/plain_image.h"
#include "support/sdl_events.h"
#include "support/session_options.h"
#include "support/xvfb_test.h"
#include "tools/vorn/run_loop.h"
#include "tools/vorn/window/sequencer_pane.h"
#include "tools/vorn/window/waiting_place.h"
#include "tools/vorn/window/window_front_end.h"

namespace vorn::testing {
namespace {

using window::BoardLayout;
using window::BoardView;
using window::WindowFrontEnd;

// The performance screen's mark boxes (16 x 32 panel pixels), as the sequencer draws them.
constexpr unsigned kCellX[4] = {32, 112, 192, 272}, kCellY[4] = {16, 76, 136, 196};

struct Image {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::array<uint8_t, 3> at(unsigned x, unsigned y) const {
        const size_t i = (size_t(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

Image read_png(const std::string &path) {
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    Image image;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return image;
    png.format = PNG_FORMAT_RGB;
    image.rgb.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, image.rgb.data(), 0, nullptr)) {
        image.width = png.width;
        image.height = png.height;
    }
    png_image_free(&png);
    return image;
}

std::array<uint8_t, 3> colour_of(uint32_t argb) {
    return {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb)};
}

// Actions at emulated times after the boot, run from the front end's scenario slot.
class Script {
  public:
    void at(double seconds, std::function<void()> action) {
        steps_.emplace_back(seconds, std::move(action));
    }
    double operator()(Board &board) {
        if (t0_ < 0)
            t0_ = board.seconds();
        while (next_ < steps_.size() && board.seconds() >= t0_ + steps_[next_].first - 1e-9)
            steps_[next_++].second();
        return next_ < steps_.size() ? t0_ + steps_[next_].first : RunLoop::kForever;
    }
    double t0() const { return t0_; }
    bool done() const { return next_ == steps_.size(); }

  private:
    std::vector<std::pair<double, std::function<void()>>> steps_;
    size_t next_ = 0;
    double t0_ = -1;
};

class WindowTest : public XvfbTest {
  protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (!ready())
            return;
        dir_ = std::make_unique<TestDirectory>("vorn-window");
        out_ = dir_->path();
        const SessionOptions so = built_session(out_.string());
        session_ = std::make_unique<Session>(so);
        options_.session = so;
        options_.scale = 2;
        options_.wav = "vorn.wav";
        options_.quiet = true;
    }

    Board &board() { return session_->board().parts(); }
    std::string path(const std::string &name) const { return (out_ / name).string(); }

    std::unique_ptr<TestDirectory> dir_; // goes last, after what wrote in it
    std::filesystem::path out_;
    std::unique_ptr<Session> session_;
    RunOptions options_;
};

// Past both opening screens with the keyboard's "0" (key 0) and a click on key 3, then the
// kick's key (C, on the keyboard's C) held and released: the window shows the key held, then
// the panel with the kick's mark, pixel for pixel as the panel shows it.
TEST_F(WindowTest, KeysPlayedThroughTheWindowArmATrackAndTheWindowShowsIt) {
    WindowFrontEnd front(*session_, options_);
    SDL_Window *w = front.sdl_window();
    const BoardLayout &layout = front.view().layout();
    constexpr unsigned kKick = 12;
    std::vector<uint8_t> levels;
    bool held_by_mouse = false, released_by_mouse = true;

    Script script;
    script.at(0.30, [&] { push_key(w, SDL_SCANCODE_0, true); });
    script.at(0.45, [&] { push_key(w, SDL_SCANCODE_0, false); });
    script.at(1.00, [&] { push_mouse(w, layout.keys[3], true); });
    script.at(1.05, [&] { held_by_mouse = board().keypad().down(3); });
    script.at(1.15, [&] { push_mouse(w, layout.keys[3], false); });
    script.at(1.20, [&] { released_by_mouse = !board().keypad().down(3); });
    script.at(1.80, [&] { push_key(w, SDL_SCANCODE_C, true); });
    script.at(1.95, [&] { front.window_shot(path("held.png")); });
    script.at(2.00, [&] { push_key(w, SDL_SCANCODE_C, false); });
    script.at(2.60, [&] {
        levels = board().panel().levels();
        front.window_shot(path("armed.png"));
    });
    script.at(2.65, [&] { front.request_stop(); });
    front.before_slice = [&] { return script(board()); };

    ASSERT_EQ(front.run(), 0);
    ASSERT_TRUE(script.done());
    EXPECT_TRUE(held_by_mouse) << "a click holds key 3 while the button is down";
    EXPECT_TRUE(released_by_mouse);
    const uint32_t kick = bring_up::track_address(board(), kKick);
    EXPECT_EQ(board().memory().read8(kick + contract::kTrackOn), 1u) << "the kick is armed";

    const Image armed = read_png(path("armed.png")), held = read_png(path("held.png"));
    ASSERT_EQ(armed.width, unsigned(layout.width));
    ASSERT_EQ(armed.height, unsigned(layout.height));
    ASSERT_EQ(held.width, unsigned(layout.width));

    // The panel's area: each panel pixel a 2 x 2 block of its grey.
    ASSERT_EQ(levels.size(), 320u * 240u);
    size_t wrong = 0;
    for (unsigned y = 0; y < 240 * 2; ++y)
        for (unsigned x = 0; x < 320 * 2; ++x)
            wrong += armed.at(layout.panel.x + x, layout.panel.y + y) !=
                     Panel::rgb(levels[(y / 2) * 320 + x / 2]);
    EXPECT_EQ(wrong, 0u) << "window pixels that differ from the panel";

    // The kick's mark box has ink; no other box has.
    for (unsigned k = 0; k < 16; ++k) {
        unsigned ink = 0;
        for (unsigned y = 0; y < 32 * 2; ++y)
            for (unsigned x = 0; x < 16 * 2; ++x)
                ink += armed.at(layout.panel.x + 2 * kCellX[k % 4] + x,
                                layout.panel.y + 2 * kCellY[k / 4] + y) == Panel::rgb(15);
        if (k == kKick)
            EXPECT_GT(ink, 200u) << "the kick's X";
        else
            EXPECT_EQ(ink, 0u) << "track " << k << " shows a mark";
    }

    // Each key is drawn with its label; the kick's key is drawn held while Z is down.
    for (unsigned k = 0; k < 16; ++k) {
        const window::Rect &r = layout.keys[k];
        const auto face = [&](const Image &im) { return im.at(r.x + 4, r.y + r.h / 2); };
        EXPECT_EQ(face(held), colour_of(k == kKick ? BoardView::kKeyHeld : BoardView::kKeyFace))
            << "key " << k << " while Z is held";
        EXPECT_EQ(face(armed), colour_of(BoardView::kKeyFace)) << "key " << k << " released";
        unsigned dark = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) {
                const auto c = armed.at(unsigned(x), unsigned(y));
                dark += c[0] + c[1] + c[2] < 150;
            }
        EXPECT_GT(dark, 20u) << "key " << k << "'s code";
    }
}

// F5 keeps the board as it is in a quick snapshot, F9 goes back to it: the kick armed in
// between is no longer armed, and the time is the snapshot's again.
TEST_F(WindowTest, F5SavesAQuickSnapshotAndF9GoesBackToIt) {
    WindowFrontEnd front(*session_, options_);
    SDL_Window *w = front.sdl_window();
    const uint32_t kick = bring_up::track_address(board(), 12) + contract::kTrackOn;
    double saved_at = 0, loaded_from = 0, back_at = 0, last = 0;
    int armed = -1, armed_after = -1;

    Script script;
    const auto tap = [&](double at, SDL_Scancode key) {
        script.at(at, [&, key] { push_key(w, key, true); });
        script.at(at + 0.05, [&, key] { push_key(w, key, false); });
    };
    tap(0.30, SDL_SCANCODE_0); // past the start screen
    tap(1.00, SDL_SCANCODE_0); // past the instructions
    script.at(1.40, [&] { saved_at = board().seconds(); });
    tap(1.40, WindowFrontEnd::kQuickSave);
    tap(1.80, SDL_SCANCODE_C); // the kick armed
    script.at(2.40, [&] {
        armed = board().memory().read8(kick);
        loaded_from = board().seconds();
    });
    tap(2.40, WindowFrontEnd::kQuickLoad);
    script.at(2.60, [&] {
        armed_after = board().memory().read8(kick);
        front.request_stop();
    });
    front.before_slice = [&] {
        const double now = board().seconds();
        if (now < last && back_at == 0)
            back_at = now; // the first slice after the load
        last = now;
        return script(board());
    };

    ASSERT_EQ(front.run(), 0);
    EXPECT_TRUE(std::filesystem::exists(front.quick_snapshot_path()));
    EXPECT_EQ(armed, 1) << "Z armed the kick";
    EXPECT_EQ(armed_after, 0) << "F9 went back to before the kick was armed";
    // Each key is taken a slice (5 ms) after its event was pushed.
    EXPECT_GT(loaded_from, saved_at + 0.9);
    EXPECT_GE(back_at, saved_at);
    EXPECT_LT(back_at, saved_at + 0.02);
}

// F2 shows UART1's terminal in the console pane, and again UART0's: each pane keeps its own
// lines meanwhile.
TEST_F(WindowTest, F2SwitchesTheConsolePaneBetweenTheTwoUarts) {
    WindowFrontEnd front(*session_, options_);
    SDL_Window *w = front.sdl_window();
    std::vector<std::string> uart0_lines, uart1_lines, back_lines;
    Script script;
    script.at(0.10, [&] {
        for (char c : std::string("second port\n"))
            board().uart1_console().byte_in(uint8_t(c));
        uart0_lines.assign(front.console_shown().lines().begin(),
                           front.console_shown().lines().end());
        push_key(w, WindowFrontEnd::kConsoleSwitch, true);
        push_key(w, WindowFrontEnd::kConsoleSwitch, false);
    });
    script.at(0.20, [&] {
        uart1_lines.assign(front.console_shown().lines().begin(),
                           front.console_shown().lines().end());
        push_key(w, WindowFrontEnd::kConsoleSwitch, true);
        push_key(w, WindowFrontEnd::kConsoleSwitch, false);
    });
    script.at(0.30, [&] {
        back_lines.assign(front.console_shown().lines().begin(),
                          front.console_shown().lines().end());
        front.request_stop();
    });
    front.before_slice = [&] { return script(board()); };
    ASSERT_EQ(front.run(), 0);
    EXPECT_EQ(uart1_lines, (std::vector<std::string>{"second port", ""}));
    for (const auto *lines : {&uart0_lines, &back_lines}) {
        EXPECT_EQ(std::find(lines->begin(), lines->end(), "second port"), lines->end())
            << "UART1's line on UART0's pane";
    }
}

// The kick and the crash played through the window on the performance screen: the pane
// beside the panel shows the track table as the firmware holds it at the same moment, each
// key's last line says loop or one-shot as its record does, and the hint is the performance
// screen's.
TEST_F(WindowTest, ThePaneAndTheKeysShowTheTrackTableAndTheHintThePlace) {
    WindowFrontEnd front(*session_, options_);
    SDL_Window *w = front.sdl_window();
    const BoardLayout &layout = front.view().layout();
    std::vector<uint8_t> table;
    unsigned step = 0;

    Script script;
    script.at(0.30, [&] { push_key(w, SDL_SCANCODE_0, true); });
    script.at(0.45, [&] { push_key(w, SDL_SCANCODE_0, false); });
    script.at(1.00, [&] { push_key(w, SDL_SCANCODE_0, true); });
    script.at(1.15, [&] { push_key(w, SDL_SCANCODE_0, false); });
    script.at(1.80, [&] { push_key(w, SDL_SCANCODE_C, true); }); // the kick, a loop
    script.at(1.95, [&] { push_key(w, SDL_SCANCODE_C, false); });
    script.at(2.20, [&] { push_key(w, SDL_SCANCODE_8, true); }); // the crash, one-shot
    script.at(2.35, [&] { push_key(w, SDL_SCANCODE_8, false); });
    script.at(3.10, [&] {
        const contract::Addresses &at = bring_up::firmware(board());
        table.resize(contract::kTracks * contract::kTrackRecordSize);
        board().memory().read(at.tracks, table.data(), uint32_t(table.size()));
        step = board().memory().read8(at.slot_number);
        front.window_shot(path("pane.png"));
    });
    script.at(3.15, [&] { front.request_stop(); });
    front.before_slice = [&] { return script(board()); };
    ASSERT_EQ(front.run(), 0);
    ASSERT_TRUE(script.done());

    const Image shot = read_png(path("pane.png"));
    ASSERT_EQ(shot.width, unsigned(layout.width));
    const auto field = [&](unsigned k, uint32_t offset) {
        return table[k * contract::kTrackRecordSize + offset];
    };
    EXPECT_EQ(field(12, contract::kTrackOn), 1u) << "the kick armed";
    EXPECT_TRUE(field(8, contract::kTrackOn) && field(8, contract::kTrackPlaying))
        << "the crash sounding";
    const window::Rect &pane = layout.sequencer;
    for (unsigned k = 0; k < 16; ++k) {
        SCOPED_TRACE("track " + std::to_string(k));
        for (unsigned s = 0; s < 32; ++s) {
            const window::Rect c = window::SequencerPane::cell(pane, k, s);
            const uint32_t want = field(k, contract::kTrackSlot + s) ? window::SequencerPane::kSet
                                  : s % 2 ? window::SequencerPane::kOddClear
                                          : window::SequencerPane::kClear;
            EXPECT_EQ(shot.at(unsigned(c.x + c.w / 2), unsigned(c.y + c.h / 2)), colour_of(want))
                << "step " << s;
        }
        const window::Rect m = window::SequencerPane::mark(pane, k);
        const bool on = field(k, contract::kTrackOn), playing = field(k, contract::kTrackPlaying);
        const auto mark = colour_of(window::SequencerPane::kMark);
        EXPECT_EQ(shot.at(unsigned(m.x), unsigned(m.y + m.h / 2)) == mark, on);
        EXPECT_EQ(shot.at(unsigned(m.x + m.w / 2), unsigned(m.y + m.h / 2)) == mark, on && playing);

        const window::Rect &r = layout.keys[k];
        unsigned loop_ink = 0, one_shot_ink = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) {
                loop_ink += shot.at(unsigned(x), unsigned(y)) == colour_of(BoardView::kLoopInk);
                one_shot_ink +=
                    shot.at(unsigned(x), unsigned(y)) == colour_of(BoardView::kOneShotInk);
            }
        const bool loop = field(k, contract::kTrackLoop);
        EXPECT_EQ(loop_ink > 10, loop) << "\"loop\" on the key";
        EXPECT_EQ(one_shot_ink > 10, !loop) << "\"one-shot\" on the key";
    }
    const window::Rect now = window::SequencerPane::cell(pane, 0, step);
    EXPECT_EQ(shot.at(unsigned(window::SequencerPane::column_x(pane, step)), unsigned(now.y)),
              colour_of(window::SequencerPane::kNow))
        << "the tick's step " << step << " lit";

    // The hint as the performance screen's, drawn alone in the same font.
    window::Canvas expected(layout.width, layout.height);
    window::BoardScene scene;
    scene.hint = window::hint_for(window::WaitingPlace::Performance);
    front.view().draw(expected, scene, BoardView::kHint);
    size_t wrong = 0, ink = 0;
    for (int y = layout.hint.y; y < layout.hint.y + layout.hint.h; ++y)
        for (int x = layout.hint.x; x < layout.hint.x + layout.hint.w; ++x) {
            wrong += shot.at(unsigned(x), unsigned(y)) != colour_of(expected.at(x, y));
            ink += expected.at(x, y) == BoardView::kHintInk;
        }
    EXPECT_GT(ink, 100u);
    EXPECT_EQ(wrong, 0u) << "hint pixels unlike the performance screen's";
}

// With the tick paused by the left button nothing in the track table moves: the pane is not
// drawn again however often the window looks; a key that arms a track draws it once more.
TEST_F(WindowTest, ThePaneIsDrawnOnlyWhenTheTableChanges) {
    WindowFrontEnd front(*session_, options_);
    SDL_Window *w = front.sdl_window();
    uint64_t before = 0, still = 0, after = 0;
    unsigned step_before = 0, step_still = 0;
    const auto step = [&] {
        return board().memory().read8(bring_up::firmware(board()).slot_number);
    };

    Script script;
    script.at(0.30, [&] { push_key(w, SDL_SCANCODE_0, true); });
    script.at(0.45, [&] { push_key(w, SDL_SCANCODE_0, false); });
    script.at(1.00, [&] { push_key(w, SDL_SCANCODE_0, true); });
    script.at(1.15, [&] { push_key(w, SDL_SCANCODE_0, false); });
    script.at(1.80, [&] { push_key(w, SDL_SCANCODE_LEFT, true); });
    script.at(1.95, [&] { push_key(w, SDL_SCANCODE_LEFT, false); });
    script.at(3.20, [&] {
        front.window_shot(path("a.png"));
        before = front.draws(BoardView::kSequencer);
        step_before = step();
    });
    script.at(4.20, [&] {
        front.window_shot(path("b.png"));
        still = front.draws(BoardView::kSequencer);
        step_still = step();
    });
    script.at(4.30, [&] { push_key(w, SDL_SCANCODE_C, true); });
    script.at(4.45, [&] { push_key(w, SDL_SCANCODE_C, false); });
    script.at(4.90, [&] {
        front.window_shot(path("c.png"));
        after = front.draws(BoardView::kSequencer);
    });
    script.at(4.95, [&] { front.request_stop(); });
    front.before_slice = [&] { return script(board()); };
    ASSERT_EQ(front.run(), 0);
    ASSERT_TRUE(script.done());

    EXPECT_EQ(step_still, step_before) << "the tick paused";
    EXPECT_GE(before, 1u);
    EXPECT_EQ(still, before) << "pane drawn again with nothing changed";
    EXPECT_EQ(board().memory().read8(bring_up::track_address(board(), 12) + contract::kTrackOn),
              1u);
    EXPECT_GT(after, still) << "the kick armed";
}

struct EndCase {
    const char *name;
    bool sound;
    std::function<void(SDL_Window *)> end;
};

class WindowEndTest : public WindowTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(WindowEndTest, TheRunEndsCleanlyWithItsWavWritten) {
    options_.sound = GetParam().sound;
    WindowFrontEnd front(*session_, options_);
    Script script;
    script.at(0.5, [&] { GetParam().end(front.sdl_window()); });
    script.at(1.5, [] {}); // not reached when the run ends
    front.before_slice = [&] { return script(board()); };

    ASSERT_EQ(front.run(), 0);
    EXPECT_LT(board().seconds(), script.t0() + 0.6) << "the run ended at the event";
    EXPECT_EQ(front.report().sound, GetParam().sound);

    SF_INFO info{};
    SNDFILE *wav = sf_open(path("vorn.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(wav, nullptr) << sf_strerror(nullptr);
    sf_close(wav);
    EXPECT_EQ(info.samplerate, int(kCodecFrameRate));
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(uint64_t(info.frames), session_->captured_frames());
    EXPECT_GT(info.frames, sf_count_t(0.5 * kCodecFrameRate)) << "at least the half second played";
}

INSTANTIATE_TEST_SUITE_P(Ends, WindowEndTest,
                         ::testing::Values(EndCase{"WindowClosed", true,
                                                   [](SDL_Window *) {
                                                       SDL_Event e{};
                                                       e.type = SDL_QUIT;
                                                       SDL_PushEvent(&e);
                                                   }},
                                           EndCase{"EscapeWithoutSound", false,
                                                   [](SDL_Window *w) {
                                                       SDL_Event e{};
                                                       e.type = SDL_KEYDOWN;
                                                       e.key.windowID = SDL_GetWindowID(w);
                                                       e.key.state = SDL_PRESSED;
                                                       e.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
                                                       SDL_PushEvent(&e);
                                                   }}),
                         [](const auto &info) { return std::string(info.param.name); });

// Without a display (none named, or one that does not answer) the run goes headless, as
// --headless would, and says so.
// The window resized by the user, larger and then smaller than the picture: the picture is
// drawn again at the scale that fits, stretched to the window keeping its aspect, and a click
// where a key shows presses that key.
TEST_F(WindowTest, AResizedWindowDrawsTheBoardAgainToFitAndKeysAnswerWhereTheyShow) {
    WindowFrontEnd front(*session_, options_);
    SDL_Window *w = front.sdl_window();
    EXPECT_TRUE(SDL_GetWindowFlags(w) & SDL_WINDOW_RESIZABLE);
    const BoardLayout s3 = BoardLayout::for_scale(3), s1 = BoardLayout::for_scale(1);
    const struct {
        int width, height;
        unsigned scale;
        unsigned key;
    } sizes[] = {{s3.width + 40, s3.height, 3, 5}, {s1.width + 100, s1.height + 100, 1, 10}};
    struct Seen {
        unsigned scale = 0;
        int picture_w = 0, picture_h = 0;
        bool held = false, released = true;
        window::Rect panel;
    };
    std::vector<Seen> seen(std::size(sizes));
    Script script;
    double t = 0.3;
    for (size_t i = 0; i < std::size(sizes); ++i) {
        const auto &size = sizes[i];
        script.at(t, [&, i] {
            SDL_SetWindowSize(w, size.width, size.height);
            // As the window manager would tell it, without waiting on the X server's reply.
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.windowID = SDL_GetWindowID(w);
            e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
            e.window.data1 = size.width;
            e.window.data2 = size.height;
            SDL_PushEvent(&e);
        });
        script.at(t + 0.1, [&, i] {
            const window::WindowFit &fit = front.fit();
            seen[i].scale = front.view().layout().scale;
            seen[i].picture_w = fit.picture.w;
            seen[i].picture_h = fit.picture.h;
            seen[i].panel = fit.to_window(front.view().layout().panel);
            push_mouse(w, fit.to_window(front.view().layout().keys[sizes[i].key]), true);
        });
        script.at(t + 0.2, [&, i] { seen[i].held = board().keypad().down(sizes[i].key); });
        script.at(t + 0.25, [&, i] {
            push_mouse(w, front.fit().to_window(front.view().layout().keys[sizes[i].key]), false);
        });
        script.at(t + 0.35, [&, i] { seen[i].released = !board().keypad().down(sizes[i].key); });
        t += 0.5;
    }
    script.at(t, [&] { front.window_shot(path("small.png")); });
    script.at(t + 0.05, [&] { front.request_stop(); });
    front.before_slice = [&] { return script(board()); };

    ASSERT_EQ(front.run(), 0);
    ASSERT_TRUE(script.done());
    for (size_t i = 0; i < std::size(sizes); ++i) {
        SCOPED_TRACE("window " + std::to_string(sizes[i].width) + "x" +
                     std::to_string(sizes[i].height));
        EXPECT_EQ(seen[i].scale, sizes[i].scale);
        EXPECT_TRUE(seen[i].picture_w == sizes[i].width || seen[i].picture_h == sizes[i].height)
            << seen[i].picture_w << "x" << seen[i].picture_h;
        EXPECT_NEAR(double(seen[i].panel.w) / seen[i].panel.h, 4.0 / 3.0, 0.02);
        EXPECT_TRUE(seen[i].held) << "a click on key " << sizes[i].key << " where it shows";
        EXPECT_TRUE(seen[i].released);
    }
    const Image shot = read_png(path("small.png"));
    EXPECT_EQ(int(shot.width), seen.back().picture_w);
    EXPECT_EQ(int(shot.height), seen.back().picture_h);
}

TEST_F(WindowTest, WithoutADisplayTheRunGoesHeadless) {
    struct Case {
        const char *what;
        const char *display; // nullptr: unset
        const char *driver;  // SDL_VIDEODRIVER; nullptr: unset, SDL picks
        const char *note;
    };
    const Case cases[] = {
        {"DISPLAY unset", nullptr, "x11", "no display (DISPLAY and WAYLAND_DISPLAY are unset)"},
        {"a display nobody serves", ":65000", "x11", "no display: "},
        // SDL left to pick falls back to its offscreen driver: a window nobody sees.
        {"a display nobody serves, no driver asked for", ":65000", nullptr,
         "no display: DISPLAY :65000 cannot be opened (SDL fell back to its offscreen driver)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Session session(options_.session);
        RunOptions options = options_;
        options.quiet = false;
        options.seconds = 1.5;
        const ScopedVariable display("DISPLAY", c.display), driver("SDL_VIDEODRIVER", c.driver);
        // No Wayland compositor of the user's is found either.
        const ScopedVariable runtime("XDG_RUNTIME_DIR", out_.c_str());
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const int status = run_window(session, options, nullptr, Scenario{});
        const std::string err = ::testing::internal::GetCapturedStderr();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, 0);
        EXPECT_NE(err.find(c.note), std::string::npos) << err;
        EXPECT_NE(err.find("running headless"), std::string::npos) << err;
        EXPECT_NEAR(session.board().seconds(), 1.5, 0.01) << "the run went to its end";
        EXPECT_FALSE(session.written().empty()) << "the WAV";
        std::filesystem::remove(path("vorn.wav"));
    }
}

} // namespace
} // namespace vorn::testing

namespace vorn::testing {
namespace {

// A scenario given with the window is played in it, from power-up, and ends the run.
TEST_F(WindowTest, AScenarioPlaysInTheWindowAndEndsTheRun) {
    const Scenario scenario = parse_scenario(R"(name = "the kick in the window"
[[step]]
after = "Datos globales"
wait = 1.2
tap = 0
[[step]]
wait = 0.6
tap = 0
[[step]]
wait = 0.6
tap = "C"
[[step]]
wait = 0.8
screenshot = "kick.png"
[[step]]
wait = 0.2
stop = true
)",
                                             "kick.toml");
    const int status = run_window(*session_, options_, &scenario, Scenario{});
    EXPECT_EQ(status, 0);
    const uint32_t kick = bring_up::track_address(board(), 12);
    EXPECT_EQ(board().memory().read8(kick + contract::kTrackOn), 1) << "the kick armed";
    EXPECT_TRUE(std::filesystem::exists(path("kick.png")));
    // The stop step ended the run: no later than a slice after it.
    const double console_line = [&] {
        for (const ConsoleLine &l : board().console().lines())
            if (l.text.find("Datos globales") != std::string::npos)
                return board().clock().seconds_at(l.cycle);
        return -1.0;
    }();
    ASSERT_GT(console_line, 0);
    EXPECT_NEAR(board().seconds(), console_line + 1.2 + 0.6 + 0.6 + 0.8 + 0.2, 0.05);
}

// A screenshot asked for after the scenario's stop: the window runs on until it is taken.
TEST_F(WindowTest, AScreenshotAfterTheScenarioLengthensTheRun) {
    const Scenario scenario =
        parse_scenario("name = \"short\"\n[[step]]\nat = 0.3\nstop = true\n", "short.toml");
    RunOptions options = options_;
    options.screenshots = {{0.8, "late.png"}};
    options.window_shots = {{0.6, "late-window.png"}};
    const int status = run_window(*session_, options, &scenario, Scenario{});
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::filesystem::exists(path("late.png")));
    EXPECT_TRUE(std::filesystem::exists(path("late-window.png")));
    EXPECT_NEAR(board().seconds(), 0.8, 0.05) << "and then ends";
}

// Another program than Vorn's in the window: it runs and prints on UART0; the window says it
// has no text to show and does not wait for a start screen.
TEST_F(WindowTest, AnotherProgramRunsInTheWindowWithoutTheFirmwaresViews) {
    SessionOptions so = options_.session;
    so.image = write_plain_image(path("plain.elf")).string();
    Session session(so);
    RunOptions options = options_;
    options.session = so;
    options.quiet = false;
    options.seconds = 0.3;
    ::testing::internal::CaptureStderr();
    const int status = run_window(session, options, nullptr, Scenario{});
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << err;
    EXPECT_NE(err.find("vorn: " + so.image +
                       " has no `tracks`; the window shows no text and waits for no start screen"),
              std::string::npos)
        << err;
    EXPECT_EQ(session.board().console_text(), kPlainGreeting);
    EXPECT_NEAR(session.board().seconds(), 0.3, 0.05) << "the run went to its end";
}

} // namespace
} // namespace vorn::testing

namespace vorn::testing {
namespace {

TEST(UnseenVideoDriverTest, OnlyADriverWithoutAScreenThatTheUserDidNotAskForIsUnseen) {
    struct Case {
        const char *driver, *asked;
        bool unseen;
    };
    const Case cases[] = {
        {"offscreen", nullptr, true},      {"dummy", nullptr, true},  {"offscreen", "x11", true},
        {"offscreen", "offscreen", false}, {"dummy", "DUMMY", false}, {"x11", nullptr, false},
        {"wayland", nullptr, false},       {nullptr, nullptr, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(window::unseen_video_driver(c.driver, c.asked), c.unseen)
            << (c.driver ? c.driver : "none") << " asked " << (c.asked ? c.asked : "none");
}

} // namespace
} // namespace vorn::testing
