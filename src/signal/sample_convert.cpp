#include "signal/sample_convert.h"

#include <cmath>

namespace {

constexpr float ToFloat = 3.0517578125e-05f;  // 1 / 32768
constexpr float ToPcm = 32768.0f;

// The processed value x 32768 truncated toward zero, as a wide integer so that the
// subtraction of the keep-only-noise path cannot overflow. Out-of-range values are held
// at the limits of int32 before the conversion, whose result would otherwise be undefined.
inline int64_t Truncated(float x) {
    const float v = x * ToPcm;
    if (!(v == v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

inline int16_t Saturated(int64_t v) {
    if (v > INT16_MAX) return INT16_MAX;
    if (v < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(v);
}

}  // namespace

void Pcm16ToFloat(const int16_t* in, float* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) * ToFloat;
}

void FloatToPcm16(const float* in, int16_t* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = Saturated(Truncated(in[i]));
}

void RemovedToPcm16(const float* processed, int16_t* inout, size_t count) {
    for (size_t i = 0; i < count; ++i)
        inout[i] = Saturated(static_cast<int64_t>(inout[i]) - Truncated(processed[i]));
}

void RemovedToFloat(const float* processed, float* inout, size_t count) {
    for (size_t i = 0; i < count; ++i) inout[i] = inout[i] - processed[i];
}
