// What the window's parts share of its pace.
#pragma once

namespace vorn::window {

// The audio queue's marks: playback starts once kLowMark is queued; the board runs while
// less than kHighMark is queued and waits while more is.
inline constexpr double kLowMark = 0.040, kHighMark = 0.100;

// Host seconds since the first call.
double host_now();

} // namespace vorn::window
