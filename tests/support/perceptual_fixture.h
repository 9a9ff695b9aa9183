// One perceptual model with the per-stream arrays a filter would give it, sized exactly to M
// so that the sanitizers see any access past the bins.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "rules/perceptual_model.h"

struct PerceptualFixture {
    explicit PerceptualFixture(int32_t frameSize = 2048, int32_t rate = 44100)
        : bins(frameSize / 2),
          prevPower(bins, 0.0f),
          prevGain(bins, 0.0f),
          power(bins + 1),
          noise(bins) {
        model.Setup(rate, bins, prevPower.data(), prevGain.data());
    }
    void Run(int32_t bands, bool reset, int32_t variant = PerceptualPlain, int32_t law = 1,
             int32_t hop = 512) {
        model.Process(bands, power.data(), noise.data(), reset, law, hop, variant, alpha);
    }
    // First bin of each band and one past the last.
    std::vector<int32_t> Starts() const {
        std::vector<int32_t> s{0};
        for (int32_t b = 0; b < model.BandCount(); ++b)
            s.push_back(s.back() + model.BinCounts()[b]);
        return s;
    }

    int32_t bins;
    float alpha = 0.98f;
    std::vector<float> prevPower, prevGain, power, noise;
    PerceptualModel model;
};

// Exponentially distributed values of the given mean, as powers of noise-like spectra are.
inline void FillRandom(std::vector<float>& v, std::mt19937& rng, float scale) {
    std::exponential_distribution<float> dist(1.0f);
    for (float& x : v) x = scale * dist(rng);
}
