// The plain, EMSR and Wolfe gain variants of the perceptual rules, per band.
#include "rules/perceptual_gains.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "rules/ephraim_malah_rules.h"

void PlainBandGains(const BandPatterns& bands, float* gain) {
    for (int32_t b = 0; b < bands.count; ++b) {
        float r = bands.noise[b] / bands.signal[b];
        if (!(r < 1.0f)) r = 1.0f;
        gain[b] = 1.0f - r;
    }
}

void BandPastTerms(const BandPatterns& bands, const float* prevGain, const float* prevPower,
                   int32_t used, float alpha, float* past) {
    for (int32_t b = 0; b < used; ++b) {
        past[b] = alpha * (1.0f / bands.noise[b]) * prevGain[b] * prevGain[b] * prevPower[b];
    }
    std::fill(past + used, past + bands.count, 0.0f);
}

// Band by band without branches, so that the loop vectorises.
void EmsrBandGains(const BandPatterns& bands, const float* past, float alpha, float* gain) {
    const float keep = 1.0f - alpha;
    for (int32_t b = 0; b < bands.count; ++b) {
        const float u = 1.0f / bands.noise[b];
        const float e = u * bands.signal[b] - 1.0f;
        const float m = e > 0.0f ? e : 0.0f;
        const float xi = keep * m + past[b];
        const float g = EmsrGain(xi, e, m);
        // A band without noise (u infinite) or without either pattern has no defined gain:
        // it passes where the signal exceeds the noise and is silenced elsewhere, rather
        // than carrying a NaN into the power and into the memory.
        const float fallback = e > 0.0f ? 1.0f : 0.0f;
        gain[b] = std::fabs(g) <= FLT_MAX ? g : fallback;
    }
}

void WolfeBandGains(const BandPatterns& bands, const float* past, float alpha, float* gain) {
    const float keep = 1.0f - alpha;
    for (int32_t b = 0; b < bands.count; ++b) {
        const float excess = bands.signal[b] / bands.noise[b] - 1.0f;
        const float xi = keep * (excess > 0.0f ? excess : 0.0f) + past[b];
        const float wiener = xi / (1.0f + xi);
        // As in the EMSR variant: a band without noise passes, one without either pattern
        // is silenced.
        const float fallback = excess > 0.0f ? 1.0f : 0.0f;
        gain[b] = std::fabs(wiener) <= FLT_MAX ? wiener : fallback;
    }
}
