// The per-bin loops around the frame engine's transforms, in their processor copies.
#include "signal/spectrum_loops.h"

#include <cmath>

#include "base/cpu_dispatch.h"

namespace {

// The per-bin loops beside the FFT, in a baseline and an AVX2 copy (base/cpu_dispatch.h).
ZR_KERNEL_BODY void AnalyseLoop(SpectralFrame& frame) {
    const int32_t n = frame.size;
    const int32_t half = n / 2;
    const float* s = frame.samples.data();
    float* power = frame.power.data();
    // The samples hold the packed spectrum here, so DC sits alone at s[0] and Nyquist at s[n - 1].
    // Both are real, and their power is a plain square.
    power[0] = s[0] * s[0];
    for (int32_t k = 1; k < half; ++k) {
        // Bin k keeps its real part at 2k - 1 and its imaginary part at 2k. With n = 1024, bin 1
        // reads s[1] and s[2], and bin 511 reads s[1021] and s[1022], which leaves s[1023] for
        // Nyquist.
        const float r = s[2 * k - 1];
        const float i = s[2 * k];
        power[k] = r * r + i * i;
    }
    power[half] = s[n - 1] * s[n - 1];
}

// Keeps the phase without computing an angle: the samples still hold the analysed spectrum while
// power holds the new target, so scaling each bin by the square root of new over old power changes
// its length only. The samples must therefore stay untouched between analysis and this call.
ZR_KERNEL_BODY void ResynthesiseLoop(SpectralFrame& frame) {
    const int32_t n = frame.size;
    const int32_t half = n / 2;
    float* s = frame.samples.data();
    const float* power = frame.power.data();
    // DC and Nyquist: the rule's magnitude with the analysed sign.
    for (const int32_t pos : {0, n - 1}) {
        const float x = s[pos];
        const float p = x * x;
        const float q = power[pos == 0 ? 0 : half];
        // For x = -3 and a new power of 36, p is 9 and the result is -3 x 2 = -6. A zero x has no
        // ratio to scale by and takes the root of q directly.
        s[pos] = p > 0.0f ? x * std::sqrt(q / p) : std::copysign(std::sqrt(q), x);
    }
    // Branch-free so that the loop vectorises: where |X| = 0 the divisor is 1 and g is m.
    for (int32_t k = 1; k < half; ++k) {
        const float r = s[2 * k - 1];
        const float i = s[2 * k];
        const float p = r * r + i * i;
        const float q = power[k];
        const bool nonzero = p > 0.0f;
        const float g = std::sqrt(q / (nonzero ? p : 1.0f));
        // With r = 3, i = 4 and a new power of 100, p is 25 and g is 2, giving 6 and 8. A bin
        // without analysed power has no phase, so its new magnitude goes wholly into the real
        // part.
        s[2 * k - 1] = nonzero ? r * g : g;
        s[2 * k] = nonzero ? i * g : 0.0f;
    }
}

// A frame cut from the block: s = x w.
ZR_KERNEL_BODY void CutLoop(const float* __restrict in, const float* __restrict w,
                            float* __restrict s, int32_t n) {
    for (int32_t d = 0; d < n; ++d) s[d] = in[d] * w[d];
}

// The part of a frame that earlier frames of the block overlap, added to the block.
ZR_KERNEL_BODY void AccumulateLoop(const float* __restrict s, const float* __restrict w,
                                   float* __restrict acc, float* __restrict sum, int32_t count) {
    for (int32_t c = 0; c < count; ++c) {
        acc[c] += s[c];
        // The window is summed in step with the samples, so that the later division undoes exactly
        // the weights that were added at this position.
        sum[c] += w[c];
    }
}

// Each output value divided by N times its window sum.
ZR_KERNEL_BODY void NormaliseLoop(float* __restrict out, const float* __restrict sum, float nf,
                                  int32_t count) {
    // The inverse transform leaves a factor N, which nf takes out together with the overlap. With
    // nf = 1024 and a window sum of 2, an accumulated 1024 becomes 0.5. The sum must be nonzero
    // throughout the range.
    for (int32_t j = 0; j < count; ++j) out[j] = out[j] / (nf * sum[j]);
}

struct SpectrumKernels {
    void (*analyse)(SpectralFrame& frame);
    void (*resynthesise)(SpectralFrame& frame);
    void (*cut)(const float* in, const float* w, float* s, int32_t n);
    void (*accumulate)(const float* s, const float* w, float* acc, float* sum, int32_t count);
    void (*normalise)(float* out, const float* sum, float nf, int32_t count);
};

constexpr SpectrumKernels BaselineSpectrum{
    KernelCopies<AnalyseLoop>::Baseline, KernelCopies<ResynthesiseLoop>::Baseline,
    KernelCopies<CutLoop>::Baseline, KernelCopies<AccumulateLoop>::Baseline,
    KernelCopies<NormaliseLoop>::Baseline};
constexpr SpectrumKernels Avx2Spectrum{
    KernelCopies<AnalyseLoop>::Avx2, KernelCopies<ResynthesiseLoop>::Avx2,
    KernelCopies<CutLoop>::Avx2, KernelCopies<AccumulateLoop>::Avx2,
    KernelCopies<NormaliseLoop>::Avx2};
constexpr SpectrumKernels Avx512Spectrum{
    KernelCopies<AnalyseLoop>::Avx512, KernelCopies<ResynthesiseLoop>::Avx512,
    KernelCopies<CutLoop>::Avx512, KernelCopies<AccumulateLoop>::Avx512,
    KernelCopies<NormaliseLoop>::Avx512};
// constinit has the table built at compile time, so it needs no start-up code and does not depend
// on the order of static initialisers.
constinit KernelFamily<SpectrumKernels> SpectrumLoops(BaselineSpectrum, Avx2Spectrum,
                                                      Avx512Spectrum);

}  // namespace

void AnalyseSpectrum(SpectralFrame& frame) { SpectrumLoops.Active().analyse(frame); }

void ResynthesiseSpectrum(SpectralFrame& frame) { SpectrumLoops.Active().resynthesise(frame); }

// Also fills the phases that ResynthesiseSpectrumLiteral reads. Entries 0 and half stay unwritten,
// because DC and Nyquist carry only a sign, which remains in the samples.
void AnalyseSpectrumLiteral(SpectralFrame& frame) {
    const int32_t n = frame.size;
    const int32_t half = n / 2;
    const float* s = frame.samples.data();
    float* power = frame.power.data();
    float* phase = frame.phase.data();
    power[0] = s[0] * s[0];
    for (int32_t k = 1; k < half; ++k) {
        const float r = s[2 * k - 1];
        const float i = s[2 * k];
        power[k] = r * r + i * i;
        phase[k] = std::atan2(i, r);
    }
    power[half] = s[n - 1] * s[n - 1];
}

// Needs a frame analysed by AnalyseSpectrumLiteral, since the fast analysis writes no phases.
void ResynthesiseSpectrumLiteral(SpectralFrame& frame) {
    const int32_t n = frame.size;
    const int32_t half = n / 2;
    float* s = frame.samples.data();
    const float* power = frame.power.data();
    const float* phase = frame.phase.data();
    s[0] = std::copysign(std::sqrt(power[0]), s[0]);
    for (int32_t k = 1; k < half; ++k) {
        const float m = std::sqrt(power[k]);
        s[2 * k - 1] = m * std::cos(phase[k]);
        s[2 * k] = m * std::sin(phase[k]);
    }
    s[n - 1] = std::copysign(std::sqrt(power[half]), s[n - 1]);
}

void CutFrame(const float* in, const float* w, float* s, int32_t n) {
    SpectrumLoops.Active().cut(in, w, s, n);
}

void AccumulateFrame(const float* s, const float* w, float* acc, float* sum, int32_t count) {
    SpectrumLoops.Active().accumulate(s, w, acc, sum, count);
}

// Divides in place, so it may run only once per position, after the last frame that overlaps it
// has been added.
void NormaliseByWindowSums(float* out, const float* sum, float nf, int32_t count) {
    SpectrumLoops.Active().normalise(out, sum, nf, count);
}
