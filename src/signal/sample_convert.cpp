// The stream's values to the engine's floats and back, with clipping, in the processor's copy.
#include "signal/sample_convert.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/cpu_dispatch.h"

namespace {

constexpr float ToFloat = 3.0517578125e-05f;  // 1 / 32768
constexpr float ToPcm = 32768.0f;

// x 32768 with not-a-number as 0, held within [lo, hi] before the truncation toward
// zero. Branch-free, so that the loops below vectorise: the block's way back to 16 bits
// then costs little beside its transforms.
ZR_KERNEL_BODY int32_t Truncated(float x, float lo, float hi) {
    float v = x * ToPcm;
    v = v == v ? v : 0.0f;
    v = std::min(std::max(v, lo), hi);
    return static_cast<int32_t>(v);
}

// The loops in a baseline and an AVX2 copy (base/cpu_dispatch.h): the same operations
// lane by lane, so both give the same values.
ZR_KERNEL_BODY void Pcm16ToFloatLoop(const int16_t* __restrict in, float* __restrict out,
                                     size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<float>(in[i]) * ToFloat;
}

ZR_KERNEL_BODY void FloatToEngineLoop(const float* __restrict in, float* __restrict out,
                                      size_t count) {
    // One compare and a select per value (a NaN compares false), so the loop vectorises and
    // costs about what the plain copy did.
    for (size_t i = 0; i < count; ++i) {
        const float v = in[i];
        out[i] = std::fabs(v) <= std::numeric_limits<float>::max() ? v : 0.0f;
    }
}

ZR_KERNEL_BODY void FloatToPcm16Loop(const float* __restrict in, int16_t* __restrict out,
                                     size_t count) {
    // Holding the scaled value at the 16-bit limits before truncating saturates exactly.
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<int16_t>(Truncated(in[i], -32768.0f, 32767.0f));
}

ZR_KERNEL_BODY void RemovedToPcm16Loop(const float* __restrict processed, int16_t* __restrict inout,
                                       size_t count) {
    // Beyond +-65536 the difference is out of the 16-bit range whatever the input value,
    // so holding the processed value there changes no result and keeps it in int32.
    for (size_t i = 0; i < count; ++i) {
        const int32_t d = int32_t(inout[i]) - Truncated(processed[i], -65536.0f, 65536.0f);
        inout[i] =
            static_cast<int16_t>(std::min(std::max(d, int32_t(INT16_MIN)), int32_t(INT16_MAX)));
    }
}

struct ConvertKernels {
    void (*pcm16ToFloat)(const int16_t* in, float* out, size_t count);
    void (*floatToEngine)(const float* in, float* out, size_t count);
    void (*floatToPcm16)(const float* in, int16_t* out, size_t count);
    void (*removedToPcm16)(const float* processed, int16_t* inout, size_t count);
};

constexpr ConvertKernels BaselineConvert{
    KernelCopies<Pcm16ToFloatLoop>::Baseline, KernelCopies<FloatToEngineLoop>::Baseline,
    KernelCopies<FloatToPcm16Loop>::Baseline, KernelCopies<RemovedToPcm16Loop>::Baseline};
constexpr ConvertKernels Avx2Convert{
    KernelCopies<Pcm16ToFloatLoop>::Avx2, KernelCopies<FloatToEngineLoop>::Avx2,
    KernelCopies<FloatToPcm16Loop>::Avx2, KernelCopies<RemovedToPcm16Loop>::Avx2};
constexpr ConvertKernels Avx512Convert{
    KernelCopies<Pcm16ToFloatLoop>::Avx512, KernelCopies<FloatToEngineLoop>::Avx512,
    KernelCopies<FloatToPcm16Loop>::Avx512, KernelCopies<RemovedToPcm16Loop>::Avx512};
constinit KernelFamily<ConvertKernels> ConvertLoops(BaselineConvert, Avx2Convert, Avx512Convert);

}  // namespace

void Pcm16ToFloat(const int16_t* in, float* out, size_t count) {
    ConvertLoops.Active().pcm16ToFloat(in, out, count);
}

void FloatToEngine(const float* in, float* out, size_t count) {
    ConvertLoops.Active().floatToEngine(in, out, count);
}

void FloatToPcm16(const float* in, int16_t* out, size_t count) {
    ConvertLoops.Active().floatToPcm16(in, out, count);
}

void RemovedToPcm16(const float* processed, int16_t* inout, size_t count) {
    ConvertLoops.Active().removedToPcm16(processed, inout, count);
}

void RemovedToFloat(const float* processed, float* inout, size_t count) {
    for (size_t i = 0; i < count; ++i) inout[i] = inout[i] - processed[i];
}
