// The perceptual rules' gain variants on the spread band patterns of one frame. Each writes
// one gain per band; the model carries the band gains to the bins and keeps the memory.
#pragma once

#include <cstdint>

struct BandPatterns {
    const float* signal;  // the spread signal pattern S_b
    const float* noise;   // the spread noise pattern D_b
    int32_t count;        // B
};

// Variant 0: the band's share of spread signal above the spread noise, 0 where the noise
// reaches the signal (including no signal at all).
void PlainBandGains(const BandPatterns& bands, float* gain);

// The decision-directed terms alpha (1 / D_b) G_b^2 S_b of the first `used` bands from the
// stored gains and patterns, 0 for the other bands up to B.
void BandPastTerms(const BandPatterns& bands, const float* prevGain, const float* prevPower,
                   int32_t used, float alpha, float* past);

// Variant 1: the Ephraim-Malah gain with band patterns in place of bin powers; past from
// BandPastTerms.
void EmsrBandGains(const BandPatterns& bands, const float* past, float alpha, float* gain);

// Variant 2, its band part: the band Wiener gains xi / (1 + xi) with the same a-priori ratio
// as variant 1. The bins then take these gains, never below the ratio of the band's masking
// threshold to the bin's power (PerceptualKernels::wolfeBins).
void WolfeBandGains(const BandPatterns& bands, const float* past, float alpha, float* gain);
