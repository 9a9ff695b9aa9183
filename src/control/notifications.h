// What the filter posts to the window its page registered with SetNotifyWindow: a
// WM_COMMAND whose wParam carries the registered id in its low word and one of these
// codes in its high word, with lParam 0.
#pragma once

#include <cstdint>

inline constexpr int32_t NotifyStreamStarted = 100;
inline constexpr int32_t NotifyStreamStopped = 101;
