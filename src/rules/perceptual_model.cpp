#include "rules/perceptual_model.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include <immintrin.h>
#include <sleef.h>

namespace {

constexpr int LayoutCount = 3;
constexpr int32_t MaxReach = 20;
// 10^x is formed as exp(x ln 10) with ln 10 in single precision; the exponents 0.3 and
// 10/3 are the single-precision values.
constexpr double Ln10 = static_cast<double>(2.302585093f);
constexpr double Compress = static_cast<double>(0.3f);
constexpr double Expand = static_cast<double>(10.0f / 3.0f);
constexpr double DownSlope = 1.55;   // 15.5 dB per Bark towards lower bands
constexpr double UpSlope = 1.1;      // 11 dB per Bark towards higher bands ...
constexpr double UpSlopeHz = 11.5;   // ... plus 115 dB per Bark over the centre in Hz
constexpr double LevelSlope = 0.02;  // ... less 0.2 dB per Bark for each decade of energy
constexpr float DefaultAlpha = 0.98f;
constexpr float EmsrScale = 0.8862269f;  // sqrt(pi) / 2
constexpr float InvPi = 0.3183099f;
constexpr float Quarter = 0.25f;

int LayoutIndex(int32_t bandCount) { return bandCount == 25 ? 0 : bandCount == 50 ? 1 : 2; }

// Eight floats as one value; the AVX2 loops keep it in one register, the others in two.
typedef float Lanes8 __attribute__((vector_size(32)));

// Single-precision sums of two arrays over one range, each in eight independent lanes so
// that it vectorises; the rounding differs from a running sum only in the last bits.
inline __attribute__((always_inline)) void SumRanges(const float* x, const float* y, int32_t from,
                                                     int32_t to, float* sumX, float* sumY) {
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

// log and exp of n doubles from the vector library: four at a time where the processor
// has AVX2 and FMA, else two. The arrays hold whole vectors (a multiple of 4 entries).
extern "C" __m256d Sleef_logd4_u35avx2(__m256d);
extern "C" __m256d Sleef_expd4_u10avx2(__m256d);

__attribute__((target("avx2,fma"))) void VectorLogWide(const double* in, double* out, int32_t n) {
    for (int32_t i = 0; i < n; i += 4) {
        _mm256_storeu_pd(out + i, Sleef_logd4_u35avx2(_mm256_loadu_pd(in + i)));
    }
}
__attribute__((target("avx2,fma"))) void VectorExpWide(const double* in, double* out, int32_t n) {
    for (int32_t i = 0; i < n; i += 4) {
        _mm256_storeu_pd(out + i, Sleef_expd4_u10avx2(_mm256_loadu_pd(in + i)));
    }
}

extern "C" __m256 Sleef_exp10f8_u10avx2(__m256);
extern "C" __m256 Sleef_log10f8_u10avx2(__m256);

__attribute__((target("avx2,fma"))) void VectorLog10Wide(const float* in, float* out, int32_t n) {
    for (int32_t i = 0; i < n; i += 8) {
        _mm256_storeu_ps(out + i, Sleef_log10f8_u10avx2(_mm256_loadu_ps(in + i)));
    }
}

__attribute__((target("avx2,fma"))) void VectorExp10Wide(const float* in, float* out, int32_t n) {
    for (int32_t i = 0; i < n; i += 8) {
        _mm256_storeu_ps(out + i, Sleef_exp10f8_u10avx2(_mm256_loadu_ps(in + i)));
    }
}

// Initialised during static construction, possibly before the run-time's own processor
// detection: run it here.
bool DetectAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}
const bool HasAvx2 = DetectAvx2();

void VectorLog(const double* in, double* out, int32_t n) {
    if (HasAvx2) return VectorLogWide(in, out, n);
    for (int32_t i = 0; i < n; i += 2) {
        _mm_storeu_pd(out + i, Sleef_logd2_u35(_mm_loadu_pd(in + i)));
    }
}
// log10 x and 10^x of n floats, in place allowed; the arrays hold whole vectors
// (multiples of 8).
void VectorLog10(const float* in, float* out, int32_t n) {
    if (HasAvx2) return VectorLog10Wide(in, out, n);
    for (int32_t i = 0; i < n; i += 4) {
        _mm_storeu_ps(out + i, Sleef_log10f4_u10(_mm_loadu_ps(in + i)));
    }
}
void VectorExp10(const float* in, float* out, int32_t n) {
    if (HasAvx2) return VectorExp10Wide(in, out, n);
    for (int32_t i = 0; i < n; i += 4) {
        _mm_storeu_ps(out + i, Sleef_exp10f4_u10(_mm_loadu_ps(in + i)));
    }
}
void VectorExp(const double* in, double* out, int32_t n) {
    if (HasAvx2) return VectorExpWide(in, out, n);
    for (int32_t i = 0; i < n; i += 2) {
        _mm_storeu_pd(out + i, Sleef_expd2_u10(_mm_loadu_pd(in + i)));
    }
}

// The band and bin loops below are compiled twice and chosen at run time: for AVX2 where
// the processor has it, else for the baseline. Without FMA, so that both round alike.
template <auto Body, typename... Args>
__attribute__((target("avx2"))) void RunWide(Args... args) {
    Body(args...);
}
template <auto Body, typename... Args>
void RunNarrow(Args... args) {
    Body(args...);
}
template <auto Body, typename... Args>
void Run(Args... args) {
    if (HasAvx2) {
        RunWide<Body>(args...);
    } else {
        RunNarrow<Body>(args...);
    }
}

#define ZR_LOOP_BODY inline __attribute__((always_inline))

// Band energies: each band also takes the last bin of the band below, but divides by its
// own count; a band beyond the spectrum carries no energy.
ZR_LOOP_BODY void BandEnergyLoop(const float* power, const float* noise, const int32_t* counts,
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

// Working arrays of one spreading pass, padded to whole vectors.
struct SpreadScratch {
    double* compressed;
    double* step;
    double* term;
    double* up;
    double* down;
    double* logInput;
    double* logOutput;
    double* expInput;
    double* expOutput;
};

// One spreading pass; see PerceptualModel::Spread.
ZR_LOOP_BODY void SpreadLoop(const float* energy, const double* upFactor, const double* downFactor,
                             int32_t count, int32_t reach, double levelExponent, bool noisePass,
                             const SpreadScratch* work, float* out) {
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
    VectorLog(logInput, logOutput, count);
    for (int32_t j = 0; j < count; ++j) expInput[j] = Compress * logOutput[j];
    VectorExp(expInput, compressed, count);
    for (int32_t j = 0; j < count; ++j) expInput[j] = levelExponent * logOutput[j];
    VectorExp(expInput, step, count);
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
    VectorLog(logInput, logOutput, count);
    for (int32_t k = 0; k < count; ++k) expInput[k] = Expand * logOutput[k];
    VectorExp(expInput, expOutput, count);
    for (int32_t k = 0; k < count; ++k) {
        out[k] = down[k] + up[k] > 0.0 ? static_cast<float>(expOutput[k]) : 0.0f;
    }
}

ZR_LOOP_BODY void BandGainLoop(const float* bandGain, const int32_t* counts, int32_t bandCount,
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
ZR_LOOP_BODY void WolfeBinLoop(const float* threshold, const float* wiener, const int32_t* counts,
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

}  // namespace

struct PerceptualModel::Arrays {
    int32_t binCounts[MaxBandCount];
    float signalBands[MaxBandCount + 8];  // padded: read by whole vectors
    float noiseBands[MaxBandCount];
    float signalSpread[MaxBandCount];
    float noiseSpread[MaxBandCount];
    double downSum[MaxBandCount];
    double upSum[MaxBandCount];
    float signalMemory[MaxBandCount];
    float noiseMemory[MaxBandCount];
    float bandGain[MaxBandCount];
    float pastTerm[MaxBandCount];  // band-wise decision-directed terms
    float bandThreshold[MaxBandCount + 8];
    float binGain[PerceptualMaxBins];

    // Spreading in factored form: a contribution at a distance of d bands is a band's own
    // power of its energy times a factor geometric in d, so each band needs two powers per
    // frame and each contribution one multiplication.
    double compressed[MaxBandCount];  // E_j^0.3
    double upStep[MaxBandCount];      // upFactor_j * E_j^(0.3 * 0.02 dz)
    double upTerm[MaxBandCount];      // E_j^0.3 * upStep_j^d at distance d
    // Inputs and outputs of the vector logarithm and exponential, padded to whole vectors.
    double logInput[MaxBandCount + 8];
    double logOutput[MaxBandCount + 8];
    double expInput[MaxBandCount + 8];
    double expOutput[MaxBandCount + 8];
    double downFactor[LayoutCount][MaxReach + 1];  // (10^(-1.55 dz d))^0.3
    double upFactor[LayoutCount][MaxBandCount];    // (10^(-(1.1 + 11.5 / fc_j) dz))^0.3
    double decayFactor[MaxBandCount];              // decay^(hop / 1024)
};

PerceptualModel::PerceptualModel() = default;
PerceptualModel::~PerceptualModel() = default;

const int32_t* PerceptualModel::BinCounts() const {
    return m_arrays ? m_arrays->binCounts : nullptr;
}
const float* PerceptualModel::SignalBands() const {
    return m_arrays ? m_arrays->signalBands : nullptr;
}
const float* PerceptualModel::NoiseBands() const {
    return m_arrays ? m_arrays->noiseBands : nullptr;
}
const float* PerceptualModel::SignalMemory() const {
    return m_arrays ? m_arrays->signalMemory : nullptr;
}
const float* PerceptualModel::NoiseMemory() const {
    return m_arrays ? m_arrays->noiseMemory : nullptr;
}
const float* PerceptualModel::BinGain() const { return m_arrays ? m_arrays->binGain : nullptr; }

void PerceptualModel::Setup(int32_t sampleRate, int32_t binTotal, float* prevPower, float* prevGain,
                            const float* alpha) {
    if (!m_arrays) {
        m_arrays.reset(new (std::nothrow) Arrays());
        if (!m_arrays) return;  // stays unusable; Process then leaves frames unchanged
        Arrays& a = *m_arrays;
        for (int32_t count : {25, 50, 100}) {
            const BandLayout& layout = *FindBandLayout(count);
            const int index = LayoutIndex(count);
            const double dz = layout.dz;
            for (int32_t d = 0; d <= layout.reach; ++d) {
                a.downFactor[index][d] = std::pow(std::exp(-DownSlope * dz * d * Ln10), Compress);
            }
            for (int32_t j = 0; j < count; ++j) {
                const double slope = UpSlope + UpSlopeHz / static_cast<double>(layout.centres[j]);
                a.upFactor[index][j] = std::pow(std::exp(-slope * dz * Ln10), Compress);
            }
        }
    }
    m_sampleRate = sampleRate;
    m_binTotal = std::clamp(binTotal, 0, PerceptualMaxBins);
    m_binWidth = static_cast<float>(sampleRate) / static_cast<float>(2 * m_binTotal);
    m_prevPower = prevPower;
    m_prevGain = prevGain;
    m_alpha = alpha;
    m_mappedBands = 0;  // the bin width may have changed
}

void PerceptualModel::Process(int32_t bandCount, float* power, const float* noise, bool reset,
                              int32_t law, int32_t hop, int32_t variant) {
    const BandLayout* layout = FindBandLayout(bandCount);
    if (!m_arrays || !layout || !power || !noise || m_binTotal < 1) return;
    if (variant < PerceptualPlain || variant > PerceptualWolfe) return;
    Arrays& a = *m_arrays;

    // Step 1: tables of this call.
    m_layout = layout;
    m_layoutIndex = LayoutIndex(bandCount);
    m_bandCount = bandCount;
    m_decay = DecayTable(*layout, law);
    m_power = power;
    m_noise = noise;

    // Step 2: a reset rebuilds the mapping; so does a call that finds none for its band
    // count, which a caller that changes the band count without a reset would otherwise
    // run into.
    if (reset || m_mappedBands != bandCount) BuildMapping();

    BandEnergies(power, noise);  // step 3
    TemporalMemory(reset, hop);  // step 4: the law acts only here, through m_decay
    // Step 5: both passes read the energies after the memory; write back once both are done.
    Spread(a.signalBands, false, a.signalSpread);
    Spread(a.noiseBands, true, a.noiseSpread);
    std::copy_n(a.signalSpread, bandCount, a.signalBands);
    std::copy_n(a.noiseSpread, bandCount, a.noiseBands);

    switch (variant) {
        case PerceptualPlain:
            PlainGain();
            break;
        case PerceptualEmsr:
            EmsrGain(reset);
            break;
        default:
            WolfeGain(reset);
            break;
    }
}

// Bins are handed to bands in order from a cursor that starts one bin width above 0. At
// 44100 Hz the counts add up to M (100 bands need N >= 2048). Elsewhere they do not, and
// the mapping is kept inside the spectrum: a band's count is cut at the bins that remain,
// bands beyond the last bin own no bins, and the last band takes every bin that remains,
// so at higher rates the bins above the top edge share the top band's gain.
void PerceptualModel::BuildMapping() {
    Arrays& a = *m_arrays;
    const float bw = m_binWidth;
    const float* edges = m_layout->edges;
    int32_t remaining = m_binTotal;
    float c = bw;
    for (int32_t b = 0; b < m_bandCount; ++b) {
        int32_t count = remaining;
        if (b + 1 < m_bandCount) {
            const float span = std::fabs(std::trunc(edges[b + 1] - c));
            const float bins = std::trunc(span / bw) + 1.0f;
            // Float comparisons first: a zero, tiny or negative bin width gives an infinite,
            // huge or negative quotient that must not reach the integer conversion.
            if (!(bins >= 0.0f)) {
                count = 0;
            } else if (bins < static_cast<float>(remaining)) {
                count = static_cast<int32_t>(bins);
            }
        }
        a.binCounts[b] = count;
        remaining -= count;
        c = c + bw * static_cast<float>(count);
    }
    m_mappedBands = m_bandCount;
}

void PerceptualModel::BandEnergies(const float* power, const float* noise) {
    Arrays& a = *m_arrays;
    Run<BandEnergyLoop>(power, noise, static_cast<const int32_t*>(a.binCounts),
                        static_cast<const float*>(m_layout->edges),
                        static_cast<const float*>(m_layout->weights), m_layout->dz, m_bandCount,
                        static_cast<float*>(a.signalBands), static_cast<float*>(a.noiseBands));
}

void PerceptualModel::TemporalMemory(bool reset, int32_t hop) {
    Arrays& a = *m_arrays;
    if (reset) {
        std::copy_n(a.signalBands, m_bandCount, a.signalMemory);
        std::copy_n(a.noiseBands, m_bandCount, a.noiseMemory);
        return;
    }
    if (m_factorTable != m_decay || m_factorHop != hop) {
        const double exponent =
            static_cast<double>(static_cast<float>(std::max(hop, 0)) * (1.0f / 1024.0f));
        for (int32_t b = 0; b < m_bandCount; ++b) {
            const float decay = m_decay[b];
            a.decayFactor[b] = decay == 0.0f ? 0.0 : std::pow(static_cast<double>(decay), exponent);
        }
        m_factorTable = m_decay;
        m_factorHop = hop;
    }
    for (int32_t b = 0; b < m_bandCount; ++b) {
        const double f = a.decayFactor[b];
        a.signalMemory[b] = static_cast<float>(a.signalMemory[b] * f);
        a.noiseMemory[b] = static_cast<float>(a.noiseMemory[b] * f);
        a.signalBands[b] = a.signalBands[b] + a.signalMemory[b];
        a.noiseBands[b] = a.noiseBands[b] + a.noiseMemory[b];
    }
}

// S_k = (A_k + U_k)^(10/3). U_k sums band k and the W bands below it; A_k sums the bands
// above it: for the signal bands k + 1 to k + W without the last band, for the noise bands
// k to k + W - 1 counted one band further away, up to the last band. The loops run over
// the distance outside and the band inside, so the inner loops vectorise.
void PerceptualModel::Spread(const float* energy, bool noisePass, float* out) {
    Arrays& a = *m_arrays;
    const SpreadScratch work = {a.compressed, a.upStep,    a.upTerm,   a.upSum,    a.downSum,
                                a.logInput,   a.logOutput, a.expInput, a.expOutput};
    const double levelExponent = Compress * LevelSlope * static_cast<double>(m_layout->dz);
    Run<SpreadLoop>(energy, static_cast<const double*>(a.upFactor[m_layoutIndex]),
                    static_cast<const double*>(a.downFactor[m_layoutIndex]), m_bandCount,
                    m_layout->reach, levelExponent, noisePass, &work, out);
}

// Variant 0: the band's share of spread signal above the spread noise, 0 where the noise
// reaches the signal (including no signal at all).
void PerceptualModel::PlainGain() {
    Arrays& a = *m_arrays;
    for (int32_t b = 0; b < m_bandCount; ++b) {
        float r = a.noiseBands[b] / a.signalBands[b];
        if (!(r < 1.0f)) r = 1.0f;
        a.bandGain[b] = 1.0f - r;
    }
    ApplyBandGain();
}

// Variant 1: the Ephraim-Malah gain with band patterns in place of bin powers. Its memory
// is the first bands of prevGain and prevPower.
void PerceptualModel::EmsrGain(bool reset) {
    Arrays& a = *m_arrays;
    const float alpha = m_alpha ? *m_alpha : DefaultAlpha;
    const float keep = 1.0f - alpha;
    const int32_t count = m_bandCount;
    const int32_t memoryBands = PastTerms(reset, alpha, a.pastTerm);
    // Band by band without branches, so that the loop vectorises.
    for (int32_t b = 0; b < count; ++b) {
        const float u = 1.0f / a.noiseBands[b];
        const float e = u * a.signalBands[b] - 1.0f;
        const float m = e > 0.0f ? e : 0.0f;
        const float xi = keep * m + a.pastTerm[b];
        const float w = xi / (1.0f + xi);
        const float v = (e + 1.0f) * w;
        const float g =
            EmsrScale * std::sqrt(w / (1.0f + m)) * 2.0f * std::sqrt(InvPi * v + Quarter);
        // A band without noise (u infinite) or without either pattern has no defined gain:
        // it passes where the signal exceeds the noise and is silenced elsewhere, rather
        // than carrying a NaN into the power and into the memory.
        const float fallback = e > 0.0f ? 1.0f : 0.0f;
        a.bandGain[b] = std::fabs(g) <= FLT_MAX ? g : fallback;
    }
    StoreBandMemory(memoryBands, a.bandGain);
    ApplyBandGain();
}

// The band-wise past terms alpha (1 / D_b) G_b^2 S_b from the memory in prevGain and
// prevPower, 0 where a reset leaves them out or there is no memory. Returns the number of
// bands that have memory.
int32_t PerceptualModel::PastTerms(bool reset, float alpha, float* past) const {
    const Arrays& a = *m_arrays;
    // The band-wise memory lives in the first B entries of arrays of M values.
    const int32_t memoryBands = (m_prevPower && m_prevGain) ? std::min(m_bandCount, m_binTotal) : 0;
    const int32_t used = reset ? 0 : memoryBands;
    for (int32_t b = 0; b < used; ++b) {
        past[b] = alpha * (1.0f / a.noiseBands[b]) * m_prevGain[b] * m_prevGain[b] * m_prevPower[b];
    }
    std::fill(past + used, past + m_bandCount, 0.0f);
    return memoryBands;
}

void PerceptualModel::StoreBandMemory(int32_t memoryBands, const float* gain) {
    const Arrays& a = *m_arrays;
    std::copy_n(gain, memoryBands, m_prevGain);
    std::copy_n(a.signalBands, memoryBands, m_prevPower);
}

// Variant 2: the band's Wiener gain, never below the ratio of the masking threshold
// (60 dB under the spread signal) to the bin's power, and 1 where that ratio reaches 1.
// The a-priori ratio is decision-directed like the EMSR variant's: the past term is
// alpha / D_b times the last band Wiener gain squared times the last S_b, which this
// variant stores itself in the first bands of prevGain and prevPower.
void PerceptualModel::WolfeGain(bool reset) {
    Arrays& a = *m_arrays;
    const float alpha = m_alpha ? *m_alpha : DefaultAlpha;
    const float keep = 1.0f - alpha;
    const int32_t count = m_bandCount;

    // Thresholds 60 dB under the spread signal: 10^(log10 S - 6), in single precision.
    VectorLog10(a.signalBands, a.bandThreshold, count);
    for (int32_t b = 0; b < count; ++b) a.bandThreshold[b] = a.bandThreshold[b] - 6.0f;
    VectorExp10(a.bandThreshold, a.bandThreshold, count);

    // The band Wiener gains (held in bandGain), without branches.
    const int32_t memoryBands = PastTerms(reset, alpha, a.pastTerm);
    for (int32_t b = 0; b < count; ++b) {
        const float excess = a.signalBands[b] / a.noiseBands[b] - 1.0f;
        const float xi = keep * (excess > 0.0f ? excess : 0.0f) + a.pastTerm[b];
        const float wiener = xi / (1.0f + xi);
        // As in the EMSR variant: a band without noise passes, one without either pattern
        // is silenced.
        const float fallback = excess > 0.0f ? 1.0f : 0.0f;
        a.bandGain[b] = std::fabs(wiener) <= FLT_MAX ? wiener : fallback;
    }
    StoreBandMemory(memoryBands, a.bandGain);

    Run<WolfeBinLoop>(
        static_cast<const float*>(a.bandThreshold), static_cast<const float*>(a.bandGain),
        static_cast<const int32_t*>(a.binCounts), count, static_cast<float*>(a.binGain), m_power);
}

void PerceptualModel::ApplyBandGain() {
    Arrays& a = *m_arrays;
    Run<BandGainLoop>(static_cast<const float*>(a.bandGain),
                      static_cast<const int32_t*>(a.binCounts), m_bandCount,
                      static_cast<float*>(a.binGain), m_power);
}
