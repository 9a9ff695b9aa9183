// The four Ephraim-Malah rules (3 to 6) and their per-bin memory.
#include "rules/ephraim_malah_rules.h"

#include "base/cpu_dispatch.h"

#include <cstdint>

// Each rule is a branch-free loop over bins 0 to M - 1 (the reset flag is a template
// parameter), so that the compiler can vectorise it; cases become selects. Every loop exists
// in a baseline and an AVX2 copy (base/cpu_dispatch.h).

namespace {

int32_t RuleBins(const SpectralFrame& frame) {
    const int32_t bins = frame.size / 2;
    if (bins <= 0 || frame.noise == nullptr || frame.power.size() < size_t(bins) + 1 ||
        frame.prevPower == nullptr || frame.prevGain == nullptr || frame.prevPower2 == nullptr ||
        frame.prevGain2 == nullptr || frame.prevSnrExcess == nullptr)
        return 0;
    return bins;
}

// u = 1 / D with the noise guard.
inline float InverseNoise(float noise) {
    return 1.0f / (noise > MinRuleNoise ? noise : MinRuleNoise);
}

inline float PositivePart(float x) { return x > 0.0f ? x : 0.0f; }

// alpha u G^2 P: the decision-directed term of a stored gain and power.
inline float Past(float alpha, float u, float gain, float power) {
    return alpha * u * (gain * gain) * power;
}

// A gain that is not a number (only from a non-finite power or an alpha far outside its
// range) becomes 0, so that it cannot stay in prevGain from frame to frame.
inline float Finite(float gain) { return gain == gain ? gain : 0.0f; }

template <bool Reset>
ZR_KERNEL_BODY void Emsr(float* __restrict power, const float* __restrict noise,
                         float* __restrict prevPower, float* __restrict prevGain, int32_t bins,
                         float alpha) {
    const float oneMinusAlpha = 1.0f - alpha;
    for (int32_t k = 0; k < bins; ++k) {
        const float p = power[k];
        const float u = InverseNoise(noise[k]);
        const float e = u * p - 1.0f;
        const float m = PositivePart(e);
        float xi = oneMinusAlpha * m;
        if constexpr (!Reset) xi += Past(alpha, u, prevGain[k], prevPower[k]);
        const float g = Finite(EmsrGain(xi, e, m));
        prevGain[k] = g;
        prevPower[k] = p;
        power[k] = p * g;
    }
}

// Smooths only where the bin exceeds its noise; elsewhere xi = 0 and the bin is silenced.
template <bool Reset>
ZR_KERNEL_BODY void EmsrAlpha(float* __restrict power, const float* __restrict noise,
                              float* __restrict prevPower, float* __restrict prevGain, int32_t bins,
                              float alpha) {
    for (int32_t k = 0; k < bins; ++k) {
        const float p = power[k];
        const float u = InverseNoise(noise[k]);
        const float e = u * p - 1.0f;
        const float m = PositivePart(e);
        const float a = e > 0.0f ? alpha : 0.0f;
        float xi = (1.0f - a) * m;
        if constexpr (!Reset) xi += Past(a, u, prevGain[k], prevPower[k]);
        const float g = Finite(EmsrGain(xi, e, m));
        prevGain[k] = g;
        prevPower[k] = p;
        power[k] = p * g;
    }
}

// Case A (e > 0): as rule 3, storing e. Case B (e <= 0, stored excess <= 0): xi = 0,
// storing e. Case C (e <= 0, stored excess p > 0): the stored excess and the gain and
// power of two frames back stand in for this frame's; p is kept.
template <bool Reset>
ZR_KERNEL_BODY void EmsrAlphaPast(float* __restrict power, const float* __restrict noise,
                                  float* __restrict prevPower, float* __restrict prevGain,
                                  float* __restrict prevPower2, float* __restrict prevGain2,
                                  float* __restrict prevSnrExcess, int32_t bins, float alpha) {
    const float oneMinusAlpha = 1.0f - alpha;
    for (int32_t k = 0; k < bins; ++k) {
        const float p = power[k];
        const float u = InverseNoise(noise[k]);
        const float e = u * p - 1.0f;
        const float stored = prevSnrExcess[k];
        const float g1 = prevGain[k], p1 = prevPower[k];
        const float g2 = prevGain2[k], p2 = prevPower2[k];
        const bool above = e > 0.0f;
        const bool fallBack = !above && stored > 0.0f;
        // The excess that enters xi and the gain: e in case A, p in C, 0 in B.
        const float excess = above ? e : (fallBack ? stored : 0.0f);
        float xi = oneMinusAlpha * excess;
        if constexpr (!Reset) {
            const float past =
                above ? Past(alpha, u, g1, p1) : (fallBack ? Past(alpha, u, g2, p2) : 0.0f);
            xi += past;
        }
        const float g = Finite(EmsrGain(xi, e, excess));
        prevSnrExcess[k] = fallBack ? stored : e;
        prevGain2[k] = g1;
        prevPower2[k] = p1;
        prevGain[k] = g;
        prevPower[k] = p;
        power[k] = p * g;
    }
}

// Two frames of memory: the previous frame's excess with a small weight and the past
// terms of both stored frames.
template <bool Reset>
ZR_KERNEL_BODY void EmsrPast(float* __restrict power, const float* __restrict noise,
                             float* __restrict prevPower, float* __restrict prevGain,
                             float* __restrict prevPower2, float* __restrict prevGain2,
                             float* __restrict prevSnrExcess, int32_t bins, float alpha) {
    const float oneMinusAlpha = 1.0f - alpha;
    const float c1 = 0.98f * oneMinusAlpha;
    const float c2 = 0.02f * oneMinusAlpha;
    for (int32_t k = 0; k < bins; ++k) {
        const float p = power[k];
        const float u = InverseNoise(noise[k]);
        const float e = u * p - 1.0f;
        const float m = PositivePart(e);
        const float g1 = prevGain[k], p1 = prevPower[k];
        float xi = c1 * m + c2 * PositivePart(prevSnrExcess[k]);
        if constexpr (!Reset) {
            xi += Past(alpha, u, g1, p1);
            xi += Past(alpha, u, prevGain2[k], prevPower2[k]);
        }
        const float g = Finite(EmsrGain(xi, e, m));
        prevGain2[k] = g1;
        prevPower2[k] = p1;
        prevGain[k] = g;
        prevPower[k] = p;
        prevSnrExcess[k] = e;
        power[k] = p * g;
    }
}

// Indexed by the reset flag.
using ShortMemoryKernel = void (*)(float* power, const float* noise, float* prevPower,
                                   float* prevGain, int32_t bins, float alpha);
using LongMemoryKernel = void (*)(float* power, const float* noise, float* prevPower,
                                  float* prevGain, float* prevPower2, float* prevGain2,
                                  float* prevSnrExcess, int32_t bins, float alpha);

struct EphraimMalahKernels {
    ShortMemoryKernel emsr[2];
    ShortMemoryKernel emsrAlpha[2];
    LongMemoryKernel emsrAlphaPast[2];
    LongMemoryKernel emsrPast[2];
};

constexpr EphraimMalahKernels Baseline{
    {KernelCopies<Emsr<false>>::Baseline, KernelCopies<Emsr<true>>::Baseline},
    {KernelCopies<EmsrAlpha<false>>::Baseline, KernelCopies<EmsrAlpha<true>>::Baseline},
    {KernelCopies<EmsrAlphaPast<false>>::Baseline, KernelCopies<EmsrAlphaPast<true>>::Baseline},
    {KernelCopies<EmsrPast<false>>::Baseline, KernelCopies<EmsrPast<true>>::Baseline}};
constexpr EphraimMalahKernels Avx2{
    {KernelCopies<Emsr<false>>::Avx2, KernelCopies<Emsr<true>>::Avx2},
    {KernelCopies<EmsrAlpha<false>>::Avx2, KernelCopies<EmsrAlpha<true>>::Avx2},
    {KernelCopies<EmsrAlphaPast<false>>::Avx2, KernelCopies<EmsrAlphaPast<true>>::Avx2},
    {KernelCopies<EmsrPast<false>>::Avx2, KernelCopies<EmsrPast<true>>::Avx2}};
constexpr EphraimMalahKernels Avx512{
    {KernelCopies<Emsr<false>>::Avx512, KernelCopies<Emsr<true>>::Avx512},
    {KernelCopies<EmsrAlpha<false>>::Avx512, KernelCopies<EmsrAlpha<true>>::Avx512},
    {KernelCopies<EmsrAlphaPast<false>>::Avx512, KernelCopies<EmsrAlphaPast<true>>::Avx512},
    {KernelCopies<EmsrPast<false>>::Avx512, KernelCopies<EmsrPast<true>>::Avx512}};
constinit KernelFamily<EphraimMalahKernels> Kernels(Baseline, Avx2, Avx512);

}  // namespace

void EmsrRule(SpectralFrame& f, const RuleContext& c) {
    Kernels.Active().emsr[c.reset](f.power.data(), f.noise, f.prevPower, f.prevGain, RuleBins(f),
                                   c.alpha);
}

void EmsrAlphaRule(SpectralFrame& f, const RuleContext& c) {
    Kernels.Active().emsrAlpha[c.reset](f.power.data(), f.noise, f.prevPower, f.prevGain,
                                        RuleBins(f), c.alpha);
}

void EmsrAlphaPastRule(SpectralFrame& f, const RuleContext& c) {
    Kernels.Active().emsrAlphaPast[c.reset](f.power.data(), f.noise, f.prevPower, f.prevGain,
                                            f.prevPower2, f.prevGain2, f.prevSnrExcess, RuleBins(f),
                                            c.alpha);
}

void EmsrPastRule(SpectralFrame& f, const RuleContext& c) {
    Kernels.Active().emsrPast[c.reset](f.power.data(), f.noise, f.prevPower, f.prevGain,
                                       f.prevPower2, f.prevGain2, f.prevSnrExcess, RuleBins(f),
                                       c.alpha);
}
