// The board the firmware, system and soak tests run the image on: this build's image, with
// unaligned halfword and word accesses a board fault whatever a run's default. The engine
// answers them as an ARMv6 would and the ARM7TDMI does not (it rotates a word load, its
// halfword loads are unpredictable), so firmware that makes one would pass here and fail on
// the chip.
#pragma once

#include "board/board.h"

namespace vorn::testing {

inline constexpr AlignmentCheck kTestAlignment = AlignmentCheck::Fault;
// The same for a session, as `--unaligned` spells it.
inline constexpr char kTestUnaligned[] = "fault";

// The RTC's power-on time in every test run: 2000-01-01 00:00:00, so that two runs from
// power-up are the same run.
inline constexpr int64_t kTestRtcPowerOn = 946684800;

inline BoardOptions checked_board(bool bench_scratch, bool capture_audio) {
    BoardOptions options;
    options.image = VORN_ELF;
    options.bench_scratch = bench_scratch;
    options.capture_audio = capture_audio;
    options.alignment = kTestAlignment;
    options.rtc_power_on = kTestRtcPowerOn;
    return options;
}

} // namespace vorn::testing
