// The perceptual model's vector maths and band loops, in their processor copies.
#include "rules/perceptual_kernels.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "base/cpu_dispatch.h"
#include "rules/vector_maths_portable.h"

#if ZR_HAVE_SLEEF
#include <sleef.h>
#if ZR_CPU_X86_64
#include <immintrin.h>
#endif
#endif

namespace {

// 10^x is formed as exp(x ln 10); the exponents 0.3 and 10/3 are the single-precision values.
constexpr double Compress = static_cast<double>(0.3f);
constexpr double Expand = static_cast<double>(10.0f / 3.0f);

// log and exp of n doubles, log10 and 10^x of n floats.
using DoubleMaths = void (*)(const double* in, double* out, int32_t n);
using FloatMaths = void (*)(const float* in, float* out, int32_t n);

#if ZR_HAVE_SLEEF
// From the vector library. The arrays hold whole vectors (multiples of 8 entries). The
// library's AVX2 functions give the same results as its narrower ones; they need FMA, which
// CpuHasAvx2 includes.
#if ZR_CPU_X86_64
// Declared here with their target: the library's header offers them only to code built for
// AVX, and a 256-bit argument crosses the call only between AVX functions.
#define ZR_TARGET_AVX2_FMA __attribute__((target("avx2,fma")))
extern "C" {
ZR_TARGET_AVX2_FMA __m256d Sleef_logd4_u35avx2(__m256d);
ZR_TARGET_AVX2_FMA __m256d Sleef_expd4_u10avx2(__m256d);
ZR_TARGET_AVX2_FMA __m256 Sleef_log10f8_u10avx2(__m256);
ZR_TARGET_AVX2_FMA __m256 Sleef_exp10f8_u10avx2(__m256);
}

void LogNarrow(const double* in, double* out, int32_t n) {
    for (int32_t i = 0; i < n; i += 2)
        _mm_storeu_pd(out + i, Sleef_logd2_u35(_mm_loadu_pd(in + i)));
}
void ExpNarrow(const double* in, double* out, int32_t n) {
    for (int32_t i = 0; i < n; i += 2)
        _mm_storeu_pd(out + i, Sleef_expd2_u10(_mm_loadu_pd(in + i)));
}
void Log10Narrow(const float* in, float* out, int32_t n) {
    for (int32_t i = 0; i < n; i += 4)
        _mm_storeu_ps(out + i, Sleef_log10f4_u10(_mm_loadu_ps(in + i)));
}
void Exp10Narrow(const float* in, float* out, int32_t n) {
    for (int32_t i = 0; i < n; i += 4)
        _mm_storeu_ps(out + i, Sleef_exp10f4_u10(_mm_loadu_ps(in + i)));
}

ZR_TARGET_AVX2_FMA void LogWide(const double* in, double* out, int32_t n) {
    for (int32_t i = 0; i < n; i += 4)
        _mm256_storeu_pd(out + i, Sleef_logd4_u35avx2(_mm256_loadu_pd(in + i)));
}
ZR_TARGET_AVX2_FMA void ExpWide(const double* in, double* out, int32_t n) {
    for (int32_t i = 0; i < n; i += 4)
        _mm256_storeu_pd(out + i, Sleef_expd4_u10avx2(_mm256_loadu_pd(in + i)));
}
ZR_TARGET_AVX2_FMA void Log10Wide(const float* in, float* out, int32_t n) {
    for (int32_t i = 0; i < n; i += 8)
        _mm256_storeu_ps(out + i, Sleef_log10f8_u10avx2(_mm256_loadu_ps(in + i)));
}
ZR_TARGET_AVX2_FMA void Exp10Wide(const float* in, float* out, int32_t n) {
    for (int32_t i = 0; i < n; i += 8)
        _mm256_storeu_ps(out + i, Sleef_exp10f8_u10avx2(_mm256_loadu_ps(in + i)));
}
#else
// Elsewhere the library's scalar functions, which give the same results as its vector ones.
void LogNarrow(const double* in, double* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = Sleef_log_u35(in[i]);
}
void ExpNarrow(const double* in, double* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = Sleef_exp_u10(in[i]);
}
void Log10Narrow(const float* in, float* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = Sleef_log10f_u10(in[i]);
}
void Exp10Narrow(const float* in, float* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = Sleef_exp10f_u10(in[i]);
}
constexpr DoubleMaths LogWide = LogNarrow;
constexpr DoubleMaths ExpWide = ExpNarrow;
constexpr FloatMaths Log10Wide = Log10Narrow;
constexpr FloatMaths Exp10Wide = Exp10Narrow;
#endif
#endif  // ZR_HAVE_SLEEF

// Eight floats as one value; the AVX2 loops keep it in one register, the others in two.
typedef float Lanes8 __attribute__((vector_size(32)));

// Single-precision sums of two arrays over one range, each in eight independent lanes so
// that it vectorises; the rounding differs from a running sum only in the last bits.
ZR_KERNEL_BODY void SumRanges(const float* x, const float* y, int32_t from, int32_t to, float* sumX,
                              float* sumY) {
    Lanes8 lx = {};
    Lanes8 ly = {};
    int32_t k = from;
    for (; k + 8 <= to; k += 8) {
        Lanes8 vx, vy;
        std::memcpy(&vx, x + k, sizeof vx);
        std::memcpy(&vy, y + k, sizeof vy);
        lx += vx;
        ly += vy;
    }
    float sx = ((lx[0] + lx[4]) + (lx[1] + lx[5])) + ((lx[2] + lx[6]) + (lx[3] + lx[7]));
    float sy = ((ly[0] + ly[4]) + (ly[1] + ly[5])) + ((ly[2] + ly[6]) + (ly[3] + ly[7]));
    for (; k < to; ++k) {
        sx += x[k];
        sy += y[k];
    }
    *sumX = sx;
    *sumY = sy;
}

ZR_KERNEL_BODY void BandEnergyLoop(const float* power, const float* noise, const int32_t* counts,
                                   const float* edges, const float* weights, float dz,
                                   int32_t bandCount, float* signal, float* noiseOut) {
    int32_t start = 0;
    for (int32_t b = 0; b < bandCount; ++b) {
        const int32_t count = counts[b];
        if (count == 0) {
            signal[b] = 0.0f;
            noiseOut[b] = 0.0f;
            continue;
        }
        const int32_t end = start + count;
        const int32_t from = start > 0 ? start - 1 : 0;
        float sumPower, sumNoise;
        SumRanges(power, noise, from, end, &sumPower, &sumNoise);
        const float width = edges[b + 1] - edges[b];
        const float scale = 1.0f / (static_cast<float>(count) * dz);
        const float weight = weights[b];
        signal[b] = width * sumPower * scale * weight;
        noiseOut[b] = width * sumNoise * scale * weight;
        start = end;
    }
}

// One spreading pass; see PerceptualModel::Spread.
template <DoubleMaths Log, DoubleMaths Exp>
ZR_KERNEL_BODY void SpreadLoop(const float* energy, const double* upFactor,
                               const double* downFactor, int32_t count, int32_t reach,
                               double levelExponent, bool noisePass, const SpreadScratch* work,
                               float* out) {
    double* compressed = work->compressed;
    double* step = work->step;
    double* term = work->term;
    double* up = work->up;
    double* down = work->down;
    double* logInput = work->logInput;
    double* logOutput = work->logOutput;
    double* expInput = work->expInput;
    double* expOutput = work->expOutput;

    // E^0.3 and E^(0.3 * 0.02 dz) from one logarithm. An energy that is not positive, or
    // not a number, contributes 0.
    for (int32_t j = 0; j < count; ++j) logInput[j] = energy[j] > 0.0f ? energy[j] : 1.0f;
    Log(logInput, logOutput, count);
    for (int32_t j = 0; j < count; ++j) expInput[j] = Compress * logOutput[j];
    Exp(expInput, compressed, count);
    for (int32_t j = 0; j < count; ++j) expInput[j] = levelExponent * logOutput[j];
    Exp(expInput, step, count);
    for (int32_t j = 0; j < count; ++j) {
        const bool live = energy[j] > 0.0f;
        compressed[j] = live ? compressed[j] : 0.0;
        step[j] = live ? upFactor[j] * step[j] : 0.0;
    }

    // Upward: term_j = E_j^0.3 (upFactor_j E_j^(0.006 dz))^d lands on band j + d.
    for (int32_t k = 0; k < count; ++k) {
        term[k] = compressed[k];
        up[k] = compressed[k];
        down[k] = 0.0;
    }
    for (int32_t d = 1; d <= reach && d < count; ++d) {
        for (int32_t j = 0; j < count - d; ++j) {
            term[j] *= step[j];
            up[j + d] += term[j];
        }
    }
    // Downward: the signal takes bands k + d up to B - 2, the noise bands k + d - 1 up to
    // B - 1, both at the factor of distance d.
    const int32_t shift = noisePass ? 1 : 0;
    for (int32_t d = 1; d <= reach; ++d) {
        const double factor = downFactor[d];
        const int32_t end = noisePass ? count - d + 1 : count - 1 - d;  // k below this
        const double* source = compressed + d - shift;
        for (int32_t k = 0; k < end; ++k) down[k] += source[k] * factor;
    }

    for (int32_t k = 0; k < count; ++k) {
        const double total = down[k] + up[k];
        logInput[k] = total > 0.0 ? total : 1.0;
    }
    Log(logInput, logOutput, count);
    for (int32_t k = 0; k < count; ++k) expInput[k] = Expand * logOutput[k];
    Exp(expInput, expOutput, count);
    for (int32_t k = 0; k < count; ++k) {
        out[k] = down[k] + up[k] > 0.0 ? static_cast<float>(expOutput[k]) : 0.0f;
    }
}

ZR_KERNEL_BODY void BandGainLoop(const float* bandGain, const int32_t* counts, int32_t bandCount,
                                 float* binGain, float* power) {
    int32_t start = 0;
    for (int32_t b = 0; b < bandCount; ++b) {
        const float g = bandGain[b];
        const int32_t end = start + counts[b];
        for (int32_t k = start; k < end; ++k) {
            binGain[k] = g;
            power[k] = g * g * power[k];
        }
        start = end;
    }
}

// The bin gains of the Wolfe variant: the band's Wiener gain, never below the ratio of the
// band's threshold to the bin's power, and 1 where that ratio reaches 1. max(w, r) keeps w
// for a NaN ratio (0 / 0).
ZR_KERNEL_BODY void WolfeBinLoop(const float* threshold, const float* wiener, const int32_t* counts,
                                 int32_t bandCount, float* binGain, float* power) {
    int32_t start = 0;
    for (int32_t b = 0; b < bandCount; ++b) {
        const float t = threshold[b];
        const float w = wiener[b];
        const int32_t end = start + counts[b];
        for (int32_t k = start; k < end; ++k) {
            const float ratio = t / power[k];
            float g = std::max(w, ratio);
            g = ratio >= 1.0f ? 1.0f : g;
            binGain[k] = g;
            power[k] = g * g * power[k];
        }
        start = end;
    }
}

// One family per source of the maths. The portable functions' loops are inlined into each
// copy, so the AVX2 copy runs them four doubles wide; their operations round alike in both.
template <DoubleMaths LogN, DoubleMaths ExpN, FloatMaths Log10N, FloatMaths Exp10N,
          DoubleMaths LogW, DoubleMaths ExpW, FloatMaths Log10W, FloatMaths Exp10W>
struct KernelTables {
    static constexpr PerceptualKernels Baseline{KernelCopies<BandEnergyLoop>::Baseline,
                                                KernelCopies<SpreadLoop<LogN, ExpN>>::Baseline,
                                                KernelCopies<BandGainLoop>::Baseline,
                                                KernelCopies<WolfeBinLoop>::Baseline,
                                                Log10N,
                                                Exp10N};
    static constexpr PerceptualKernels Avx2{KernelCopies<BandEnergyLoop>::Avx2,
                                            KernelCopies<SpreadLoop<LogW, ExpW>>::Avx2,
                                            KernelCopies<BandGainLoop>::Avx2,
                                            KernelCopies<WolfeBinLoop>::Avx2,
                                            Log10W,
                                            Exp10W};
};

// The model's arrays hold whole vectors, as the library's functions need too.
namespace pm = portable_maths;
using PortableTables =
    KernelTables<pm::LogLoop<true>, pm::ExpLoop<true>, KernelCopies<pm::Log10Loop<true>>::Baseline,
                 KernelCopies<pm::Exp10Loop<true>>::Baseline, pm::LogLoop<true>, pm::ExpLoop<true>,
                 KernelCopies<pm::Log10Loop<true>>::Avx2, KernelCopies<pm::Exp10Loop<true>>::Avx2>;
constinit KernelFamily<PerceptualKernels> PortableKernels(PortableTables::Baseline,
                                                          PortableTables::Avx2);

#if ZR_HAVE_SLEEF
using LibraryTables = KernelTables<LogNarrow, ExpNarrow, Log10Narrow, Exp10Narrow, LogWide, ExpWide,
                                   Log10Wide, Exp10Wide>;
constinit KernelFamily<PerceptualKernels> LibraryKernels(LibraryTables::Baseline,
                                                         LibraryTables::Avx2);
constexpr bool HaveLibrary = true;
#else
constexpr bool HaveLibrary = false;
#endif

std::atomic<bool> g_portableForced{false};

}  // namespace

const PerceptualKernels& ActivePerceptualKernels() {
#if ZR_HAVE_SLEEF
    if (!g_portableForced.load(std::memory_order_relaxed)) return LibraryKernels.Active();
#endif
    return PortableKernels.Active();
}

bool ForceVectorMaths(VectorMaths source) {
    if (source == VectorMaths::Library && !HaveLibrary) return false;
    g_portableForced.store(source == VectorMaths::Portable, std::memory_order_relaxed);
    return true;
}

void ClearForcedVectorMaths() { g_portableForced.store(false, std::memory_order_relaxed); }
