// The perceptual model: bin-to-band mapping, band patterns, memory and the bins' gains.
#include "rules/perceptual_model.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "rules/perceptual_gains.h"
#include "rules/perceptual_kernels.h"

namespace {

constexpr int LayoutCount = 3;
constexpr int32_t MaxReach = 20;
// 10^x is formed as exp(x ln 10) with ln 10 in single precision; the exponents 0.3 and
// 10/3 are the single-precision values.
constexpr double Ln10 = static_cast<double>(2.302585093f);
constexpr double Compress = static_cast<double>(0.3f);
constexpr double DownSlope = 1.55;   // 15.5 dB per Bark towards lower bands
constexpr double UpSlope = 1.1;      // 11 dB per Bark towards higher bands ...
constexpr double UpSlopeHz = 11.5;   // ... plus 115 dB per Bark over the centre in Hz
constexpr double LevelSlope = 0.02;  // ... less 0.2 dB per Bark for each decade of energy

int LayoutIndex(int32_t bandCount) { return bandCount == 25 ? 0 : bandCount == 50 ? 1 : 2; }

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

void PerceptualModel::Setup(int32_t sampleRate, int32_t binTotal, float* prevPower,
                            float* prevGain) {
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
    m_mappedBands = 0;  // the bin width may have changed
}

void PerceptualModel::Process(int32_t bandCount, float* power, const float* noise, bool reset,
                              int32_t law, int32_t hop, int32_t variant, float alpha) {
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
    m_kernels = &ActivePerceptualKernels();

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
            PlainVariant();
            break;
        case PerceptualEmsr:
            EmsrVariant(reset, alpha);
            break;
        default:
            WolfeVariant(reset, alpha);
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
    m_kernels->bandEnergies(power, noise, a.binCounts, m_layout->edges, m_layout->weights,
                            m_layout->dz, m_bandCount, a.signalBands, a.noiseBands);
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
    m_kernels->spread(energy, a.upFactor[m_layoutIndex], a.downFactor[m_layoutIndex], m_bandCount,
                      m_layout->reach, levelExponent, noisePass, &work, out);
}

// The gains of bands 0 to B - 1 go to their bins (perceptual_gains.h has the formulas).
void PerceptualModel::PlainVariant() {
    Arrays& a = *m_arrays;
    PlainBandGains(Patterns(), a.bandGain);
    ApplyBandGain();
}

// The EMSR variant's memory is the first bands of prevGain and prevPower.
void PerceptualModel::EmsrVariant(bool reset, float alpha) {
    Arrays& a = *m_arrays;
    const int32_t memoryBands = PastTerms(reset, alpha, a.pastTerm);
    EmsrBandGains(Patterns(), a.pastTerm, alpha, a.bandGain);
    StoreBandMemory(memoryBands, a.bandGain);
    ApplyBandGain();
}

// The Wolfe variant stores its band Wiener gains in the same memory as the EMSR variant.
void PerceptualModel::WolfeVariant(bool reset, float alpha) {
    Arrays& a = *m_arrays;
    const int32_t count = m_bandCount;

    // Thresholds 60 dB under the spread signal: 10^(log10 S - 6), in single precision.
    m_kernels->log10(a.signalBands, a.bandThreshold, count);
    for (int32_t b = 0; b < count; ++b) a.bandThreshold[b] = a.bandThreshold[b] - 6.0f;
    m_kernels->exp10(a.bandThreshold, a.bandThreshold, count);

    const int32_t memoryBands = PastTerms(reset, alpha, a.pastTerm);
    WolfeBandGains(Patterns(), a.pastTerm, alpha, a.bandGain);
    StoreBandMemory(memoryBands, a.bandGain);

    m_kernels->wolfeBins(a.bandThreshold, a.bandGain, a.binCounts, count, a.binGain, m_power);
}

BandPatterns PerceptualModel::Patterns() const {
    const Arrays& a = *m_arrays;
    return {a.signalBands, a.noiseBands, m_bandCount};
}

// The band-wise past terms from the memory in prevGain and prevPower, 0 where a reset leaves
// them out or there is no memory. Returns the number of bands that have memory.
int32_t PerceptualModel::PastTerms(bool reset, float alpha, float* past) const {
    // The band-wise memory lives in the first B entries of arrays of M values.
    const int32_t memoryBands = (m_prevPower && m_prevGain) ? std::min(m_bandCount, m_binTotal) : 0;
    BandPastTerms(Patterns(), m_prevGain, m_prevPower, reset ? 0 : memoryBands, alpha, past);
    return memoryBands;
}

void PerceptualModel::StoreBandMemory(int32_t memoryBands, const float* gain) {
    const Arrays& a = *m_arrays;
    std::copy_n(gain, memoryBands, m_prevGain);
    std::copy_n(a.signalBands, memoryBands, m_prevPower);
}

void PerceptualModel::ApplyBandGain() {
    Arrays& a = *m_arrays;
    m_kernels->applyBandGain(a.bandGain, a.binCounts, m_bandCount, a.binGain, m_power);
}
