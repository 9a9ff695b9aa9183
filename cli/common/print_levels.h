// A noise print's levels in the user's terms: dBFS that do not depend on the frame size
// or the window, per band of the page and over all bins.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "print/noise_print.h"
#include "signal/window_tables.h"

// A print's levels. The print holds, per bin k below M = N/2, the mean over frames of
// |X_k|^2, where X is the unscaled FFT of the windowed frame. By Parseval a frame's
// energy is (|X_0|^2 + 2 sum |X_k|^2 + |X_M|^2) / N, and for a stationary signal of mean
// square s that energy is s times the sum of the squared window: so dividing by N x sum w^2
// gives the signal's mean square whatever the frame size and window.
struct PrintLevels {
    double totalDbfs = 0;  // RMS over all bins, dB relative to full scale 1.0
    // Per band of the page (1-25): the level of a white noise that had the band's density
    // everywhere; equal in every band for white noise, whatever the band's width.
    std::array<double, BarkBandCount> bandDbfs{};
    std::array<int32_t, BarkBandCount + 1>
        bandFirstBin{};  // band b spans bins [first[b-1], first[b])
};

// nullopt when the bin count is not that of a frame size the filter has.
std::optional<PrintLevels> MeasurePrint(const float* raw, int32_t binCount, int windowType);

const char* WindowName(int windowType);

// The print `raw` of `bins` bins (frames of 2 x bins values under window `fromWindow`, at
// `fromRate` Hz) as a print for frames of 2 x `toBins` values under `toWindow` at `toRate`
// Hz, of the same noise density per hertz: by Parseval a bin holds the density times the
// window's energy times half the rate. Where the new bins are wider, each takes the mean
// density of the old bins it spans; where they are finer, the density at its frequency
// between the two nearest. `toRate` may not exceed `fromRate`, whose print does not reach
// the frequencies above its half.
std::vector<float> ConvertPrint(const float* raw, int32_t bins, int fromWindow, int fromRate,
                                int32_t toBins, int toWindow, int toRate);
// A print's file text in the filter's own format, every value exact.
std::string PrintFileText(const std::vector<float>& raw);
