#include "signal/sample_convert.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float ToFloat = 3.0517578125e-05f;  // 1 / 32768
constexpr float ToPcm = 32768.0f;

// x 32768 with not-a-number as 0, held within [lo, hi] before the truncation toward
// zero. Branch-free, so that the loops below vectorise: the block's way back to 16 bits
// then costs little beside its transforms.
inline int32_t Truncated(float x, float lo, float hi) {
    float v = x * ToPcm;
    v = v == v ? v : 0.0f;
    v = std::min(std::max(v, lo), hi);
    return static_cast<int32_t>(v);
}

}  // namespace

void Pcm16ToFloat(const int16_t* in, float* out, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) * ToFloat;
}

void FloatToEngine(const float* in, float* out, size_t count) {
    // One compare and a select per value (a NaN compares false), so the loop vectorises and
    // costs about what the plain copy did.
    for (size_t i = 0; i < count; ++i) {
        const float v = in[i];
        out[i] = std::fabs(v) <= std::numeric_limits<float>::max() ? v : 0.0f;
    }
}

void FloatToPcm16(const float* in, int16_t* out, size_t count) {
    // Holding the scaled value at the 16-bit limits before truncating saturates exactly.
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(Truncated(in[i], -32768.0f, 32767.0f));
}

void RemovedToPcm16(const float* processed, int16_t* inout, size_t count) {
    // Beyond +-65536 the difference is out of the 16-bit range whatever the input value,
    // so holding the processed value there changes no result and keeps it in int32.
    for (size_t i = 0; i < count; ++i) {
        const int32_t d = int32_t(inout[i]) - Truncated(processed[i], -65536.0f, 65536.0f);
        inout[i] =
            static_cast<int16_t>(std::min(std::max(d, int32_t(INT16_MIN)), int32_t(INT16_MAX)));
    }
}

void RemovedToFloat(const float* processed, float* inout, size_t count) {
    for (size_t i = 0; i < count; ++i) inout[i] = inout[i] - processed[i];
}
