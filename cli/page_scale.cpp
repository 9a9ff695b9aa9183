/*
 * Converts decibels and alphas to whole slider positions and positions back to values, so a
 * requested value is first rounded to the nearest step.
 */
#include "page_scale.h"

#include <cmath>

namespace {
constexpr int NoiseZero = 30;  // position of 0 dB on the noise slider
constexpr int BandZero = 20;   // and on the band sliders

int Nearest(double x) { return static_cast<int>(std::lround(x)); }

float FactorFromPosition(int position, int zero) {
    // Each step adds 0.02 to the exponent: noise position 35 is five steps up, 10^0.1 or about
    // 1.26.
    float e = static_cast<float>(position - zero) * 0.2f * 0.1f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(e)));
}
}  // namespace

int NoisePositionFromDb(double db) { return NoiseZero + Nearest(db / 0.2); }
int BandPositionFromDb(double db) { return BandZero + Nearest(db / 0.2); }
float NoiseFactorFromPosition(int position) { return FactorFromPosition(position, NoiseZero); }
float BandFactorFromPosition(int position) { return FactorFromPosition(position, BandZero); }

int AlphaPositionFromValue(double a) {
    if (a <= 0.8) return Nearest(a * 10);
    // The steps shrink towards 1: 0.9 gives 18, and 0.995 gives 32, which AlphaFromPosition turns
    // back into 0.995.
    if (a <= 0.99) return 8 + Nearest((a - 0.8) * 100);
    return 27 + Nearest((a - 0.99) * 1000);
}

float AlphaFromPosition(int p) {
    if (p <= 8) return static_cast<float>(p) * 0.1f;
    if (p <= 27) return static_cast<float>(p - 8) * 0.01f + 0.8f;
    return static_cast<float>(p - 26) * 0.001f + 0.989f;
}
