// The Wiener and power-subtraction rules, in the processor's copy of their loops.
#include "rules/classic_rules.h"

#include "base/cpu_dispatch.h"

#include <cmath>
#include <cstdint>

namespace {

// Bins 0 to M - 1 of a usable record; 0 when the record is not set up.
int32_t RuleBins(const SpectralFrame& frame) {
    const int32_t bins = frame.size / 2;
    if (bins <= 0 || frame.noise == nullptr || frame.power.size() < size_t(bins) + 1) return 0;
    return bins;
}

// gamma = P / D, raised to 1 when below 1 or not a number. A noise value of 0 thus gives
// the factor 1 for a positive power (infinite gamma) and keeps a zero power at 0.
inline float WienerGamma(float power, float noise) {
    const float gamma = power / noise;
    return gamma >= 1.0f ? gamma : 1.0f;
}

ZR_KERNEL_BODY void Wiener(float* __restrict power, const float* __restrict noise, int32_t bins) {
    for (int32_t k = 0; k < bins; ++k) {
        const float gamma = WienerGamma(power[k], noise[k]);
        power[k] = power[k] * (1.0f - 1.0f / gamma);
    }
}

ZR_KERNEL_BODY void PowerSubtraction(float* __restrict power, const float* __restrict noise,
                                     int32_t bins) {
    for (int32_t k = 0; k < bins; ++k) {
        const float gamma = WienerGamma(power[k], noise[k]);
        const float f = 1.0f - 1.0f / gamma;
        power[k] = power[k] * std::sqrt(f);
    }
}

using ClassicKernel = void (*)(float* power, const float* noise, int32_t bins);

struct ClassicKernels {
    ClassicKernel wiener;
    ClassicKernel powerSubtraction;
};

constexpr ClassicKernels Baseline{KernelCopies<Wiener>::Baseline,
                                  KernelCopies<PowerSubtraction>::Baseline};
constexpr ClassicKernels Avx2{KernelCopies<Wiener>::Avx2, KernelCopies<PowerSubtraction>::Avx2};
constexpr ClassicKernels Avx512{KernelCopies<Wiener>::Avx512,
                                KernelCopies<PowerSubtraction>::Avx512};
constinit KernelFamily<ClassicKernels> Kernels(Baseline, Avx2, Avx512);

}  // namespace

void WienerRule(SpectralFrame& frame, const RuleContext&) {
    Kernels.Active().wiener(frame.power.data(), frame.noise, RuleBins(frame));
}

void PowerSubtractionRule(SpectralFrame& frame, const RuleContext&) {
    Kernels.Active().powerSubtraction(frame.power.data(), frame.noise, RuleBins(frame));
}
