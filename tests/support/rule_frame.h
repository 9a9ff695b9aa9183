// A hand-built frame record for rule tests: N = 2M, with noise and state arrays of
// exactly M values each, so that a rule reading past bin M - 1 trips the sanitizer.
#pragma once

#include <cstdint>
#include <vector>

#include "rules/rule_table.h"
#include "base/spectral_frame.h"

struct RuleFrame {
    explicit RuleFrame(int32_t bins)
        : noise(bins, 1.0f),
          prevPower(bins, 0.0f),
          prevGain(bins, 0.0f),
          prevPower2(bins, 0.0f),
          prevGain2(bins, 0.0f),
          prevSnrExcess(bins, 0.0f) {
        frame.size = 2 * bins;
        frame.power.assign(bins + 1, 0.0f);
        frame.noise = noise.data();
        frame.prevPower = prevPower.data();
        frame.prevGain = prevGain.data();
        frame.prevPower2 = prevPower2.data();
        frame.prevGain2 = prevGain2.data();
        frame.prevSnrExcess = prevSnrExcess.data();
    }

    int32_t bins() const { return frame.size / 2; }
    float* power() { return frame.power.data(); }
    void SetPower(const std::vector<float>& p) {
        for (size_t k = 0; k < p.size(); ++k) frame.power[k] = p[k];
    }

    // Calls the table's rule as the dispatcher would.
    void Run(int rule, bool reset, float alpha = 0.98f, int32_t hop = 512) {
        const RuleEntry& entry = RuleTable[rule];
        RuleContext context{reset, hop, alpha, entry.bands, entry.law, entry.variant};
        if (entry.apply != nullptr) entry.apply(frame, context);
    }

    SpectralFrame frame;
    std::vector<float> noise, prevPower, prevGain, prevPower2, prevGain2, prevSnrExcess;
};
