// The three half-window tables offered by the page. One table of 8192 values serves every
// frame size from 1024 to 16384 by striding through it.
#pragma once

#include <cstdint>

inline constexpr int32_t WindowTableLength = 8192;
// Entries of a full 16384-value window; a frame of N values steps through the table
// with stride WindowSpan / N.
inline constexpr int32_t WindowSpan = 16384;

// Built once per process on first use (thread-safe) and never changed afterwards.
const float* HanningTable();         // 0.5 - 0.5 cos(2 pi i / 16385)
const float* BlackmanTable();        // 0.42 + 0.5 cos(2 pi (i - 8192) / 16384) + 0.08 cos(...)
const float* BlackmanHarrisTable();  // minimum 4-term, over 16385

// The table of a `windowType` (0 Hanning, 1 Blackman, 2 Blackman-Harris); null otherwise.
const float* WindowTableFor(int windowType);

// w(d) of a frame of n values (n a power of two, 1024 to 16384): the table read forward
// for the first half and backward for the second, so the window is symmetric about
// (n - 1) / 2 and both ends are table[0].
inline float FrameWindowValue(const float* table, int32_t n, int32_t d) {
    const int32_t stride = WindowSpan / n;
    return d < n / 2 ? table[d * stride] : table[(n - 1 - d) * stride];
}
