// Critical-band analysis shared by the perceptual rules, followed by one of their three gain
// variants (perceptual_gains.h).
// One per filter. Every array is allocated by the first Setup and kept for the model's
// life; Process allocates nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "rules/perceptual_tables.h"

struct BandPatterns;
struct PerceptualKernels;

inline constexpr int32_t PerceptualMaxBins = 8192;  // M of the largest frame, N = 16384

enum PerceptualVariant : int32_t {
    PerceptualPlain = 0,
    PerceptualEmsr = 1,
    PerceptualWolfe = 2,
};

class PerceptualModel {
public:
    PerceptualModel();
    ~PerceptualModel();
    PerceptualModel(const PerceptualModel&) = delete;
    PerceptualModel& operator=(const PerceptualModel&) = delete;

    // Stores the stream's parameters; the first call allocates the working arrays.
    // prevPower and prevGain hold at least binTotal values (the band-wise memory of the
    // EMSR and Wolfe variants lives in their first entries).
    void Setup(int32_t sampleRate, int32_t binTotal, float* prevPower, float* prevGain);
    // Band analysis of one frame followed by the variant's gain on bins 0 to M - 1 of the
    // power array; noise holds M values; alpha is the EMSR and Wolfe variants' smoothing
    // constant. Band counts other than 25, 50 and 100, variants other than 0 to 2, or a
    // model without arrays leave the power unchanged.
    void Process(int32_t bandCount, float* power, const float* noise, bool reset, int32_t law,
                 int32_t hop, int32_t variant, float alpha);

    bool Ready() const { return m_arrays != nullptr; }
    int32_t SampleRate() const { return m_sampleRate; }
    int32_t BinTotal() const { return m_binTotal; }
    float BinWidth() const { return m_binWidth; }
    int32_t BandCount() const { return m_bandCount; }

    // Valid after a Process call, for bands 0 to BandCount() - 1; null before Setup.
    const int32_t* BinCounts() const;
    const float* SignalBands() const;  // the spread signal pattern S_b
    const float* NoiseBands() const;   // the spread noise pattern D_b
    const float* SignalMemory() const;
    const float* NoiseMemory() const;
    const float* BinGain() const;  // M values

private:
    struct Arrays;

    void BuildMapping();
    void BandEnergies(const float* power, const float* noise);
    void TemporalMemory(bool reset, int32_t hop);
    void Spread(const float* energy, bool noisePass, float* out);
    void PlainVariant();
    void EmsrVariant(bool reset, float alpha);
    void WolfeVariant(bool reset, float alpha);
    BandPatterns Patterns() const;
    int32_t PastTerms(bool reset, float alpha, float* past) const;
    void StoreBandMemory(int32_t memoryBands, const float* gain);
    void ApplyBandGain();

    std::unique_ptr<Arrays> m_arrays;  // null until the first Setup

    const BandLayout* m_layout = nullptr;
    int32_t m_layoutIndex = 0;
    const float* m_decay = nullptr;
    int32_t m_bandCount = 0;
    int32_t m_sampleRate = 0;
    float m_binWidth = 0.0f;
    int32_t m_binTotal = 0;
    int32_t m_mappedBands = 0;  // band count of the current mapping; 0 when none
    float* m_power = nullptr;
    const float* m_noise = nullptr;
    float* m_prevPower = nullptr;
    float* m_prevGain = nullptr;
    const PerceptualKernels* m_kernels = nullptr;  // the active copy, taken by each Process
    // Decay factors per hop are cached: they depend on the table and the hop only.
    const float* m_factorTable = nullptr;
    int32_t m_factorHop = 0;
};
