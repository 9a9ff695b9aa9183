// Rules 3 to 6: Ephraim-Malah style gains with a decision-directed a-priori SNR.
// Every rule multiplies bin k's power by a gain G from the closed form below and keeps
// per-bin memory in the record's five state arrays; the reset flag leaves the terms of
// earlier frames out of one frame without clearing the arrays.
#pragma once

#include <cmath>

#include "rules/rule_table.h"

// Noise values below this are read as it. A noise value of 0 (or a subnormal one) makes
// 1/D infinite, and the non-number that follows would stay in the state arrays; any real
// print holds far more (its own floor is 1e-10), and 1/MinRuleNoise times any power a
// frame can carry stays finite, so a bin over such a noise value passes as with rule 1.
inline constexpr float MinRuleNoise = 1e-20f;

// The closed-form gain on the power: xi the a-priori SNR, e = gamma - 1, excess the
// excess in the gain's denominator (max(e, 0), or rule 5's stored one). The factor
// 2 sqrt(v/pi + 1/4) stands in for the Bessel terms of the MMSE amplitude estimator.
inline float EmsrGain(float xi, float e, float excess) {
    const float w = xi / (1.0f + xi);
    const float v = (e + 1.0f) * w;
    return 0.8862269f * std::sqrt(w / (1.0f + excess)) * 2.0f * std::sqrt(0.3183099f * v + 0.25f);
}

void EmsrRule(SpectralFrame& frame, const RuleContext& context);           // 3
void EmsrAlphaRule(SpectralFrame& frame, const RuleContext& context);      // 4
void EmsrAlphaPastRule(SpectralFrame& frame, const RuleContext& context);  // 5
void EmsrPastRule(SpectralFrame& frame, const RuleContext& context);       // 6
