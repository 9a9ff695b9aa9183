// The reduction limit: no frequency bin is lowered by more than a given number of
// decibels. It is the hosts' (the command line, the LV2 plugin), not the filter's.
//
// The filter keeps every bin's phase and delivers each output value at its input's own
// position, so a bin's output is its gain g times its input. Mixing the input back,
// out = f * in + (1 - f) * filtered with f = 10^(-DB/20), gives every bin the gain
// f + (1 - f) * g, which lies between f and 1: an exact floor under the rule's gain.
#pragma once

#include <cmath>

// 10^(-db/20): the least gain the limit leaves a bin.
inline double ReductionFloor(double db) { return std::pow(10.0, -db / 20.0); }

// The weights of the input and of the filter's output in the mix. With "keep only noise"
// the filter's output is the part the rule removes, in - filtered; the limited run removes
// (1 - f) times that, so that is what comes out.
struct ReductionWeights {
    float in;
    float out;
};

inline ReductionWeights ReductionWeightsFor(double floor, bool keepNoise) {
    return {keepNoise ? 0.0f : static_cast<float>(floor), static_cast<float>(1.0 - floor)};
}

// One float value: the input as the filter takes it (a value that is not finite counts
// as 0), mixed with the filter's output at the same position.
inline float MixReduced(const ReductionWeights& w, float in, float filtered) {
    if (!std::isfinite(in)) in = 0.0f;
    return w.in * in + w.out * filtered;
}

// The limits a host offers: below half a decibel the filter would barely act.
inline constexpr double ReductionLimitMinDb = 0.5;
inline constexpr double ReductionLimitMaxDb = 60.0;
