// Trackbar positions <-> decibels, factors and alpha, as the page and the command line use them.
#include "control/slider_scale.h"

#include <cmath>

namespace {

// Rounds to the nearest integer, bounded so that any input has a position.
template <class T>
int Nearest(T x) {
    // lround has no specified result for NaN or infinity; 0 leaves the caller with its bare
    // offset.
    if (!std::isfinite(x)) return 0;
    // Keeps the int cast in range, with room for the offsets callers add.
    if (x > static_cast<T>(1.0e6)) return 1000000;
    if (x < static_cast<T>(-1.0e6)) return -1000000;
    return static_cast<int>(std::lround(x));
}

float FactorFromPosition(int position, int zero) {
    // Position 35 with zero 30 is 1 dB, so e is 0.1 and the factor about 1.26.
    float e = static_cast<float>(position - zero) * 0.2f * 0.1f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(e)));
}

template <class T>
int PositionFromDb(T db, int zero) {
    return zero + Nearest(db / static_cast<T>(DbPerPosition));
}

template <class T>
int PositionFromAlpha(T a) {
    // Each branch inverts one step size of AlphaAtPosition: 0.95 gives 8 + 15 = 23. NaN fails both
    // comparisons and ends at 27.
    if (a <= static_cast<T>(0.8)) return Nearest(a * static_cast<T>(10));
    if (a <= static_cast<T>(0.99))
        return 8 + Nearest((a - static_cast<T>(0.8)) * static_cast<T>(100));
    return 27 + Nearest((a - static_cast<T>(0.99)) * static_cast<T>(1000));
}

}  // namespace

float FactorToDb(float factor) { return 10.0f * std::log10(factor); }

float NoiseFactorFromPosition(int position) {
    return FactorFromPosition(position, NoiseZeroPosition);
}
float BandFactorFromPosition(int position) {
    return FactorFromPosition(position, BandZeroPosition);
}
float AlphaFromPosition(int position) { return AlphaAtPosition<float>(position); }

int NoisePositionFromFactor(float factor) {
    return PositionFromDb(FactorToDb(factor), NoiseZeroPosition);
}
int BandPositionFromFactor(float factor) {
    return PositionFromDb(FactorToDb(factor), BandZeroPosition);
}
// A float argument keeps the thresholds in single precision, so the alpha of position 8 equals the
// first one and reads back as 8.
int AlphaPositionFromSetting(float alpha) { return PositionFromAlpha(alpha); }

// One typed decibel is five positions, hence 35 here and 25 for a band.
int NoisePositionFromDb(double db) { return PositionFromDb(db, NoiseZeroPosition); }
int BandPositionFromDb(double db) { return PositionFromDb(db, BandZeroPosition); }
int AlphaPositionFromValue(double alpha) { return PositionFromAlpha(alpha); }
