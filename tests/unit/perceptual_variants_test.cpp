// Gain variants of the perceptual rules (plain, EMSR, Wolfe) on top of the model's band
// patterns, and the rule entry point that the dispatcher calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "perceptual_fixture.h"
#include "rules/perceptual_model.h"
#include "rules/perceptual_rules.h"
#include "rules/rule_table.h"

namespace {

// The Ephraim-Malah gain of one band, step by step in single precision.
float EmsrGain(float s, float d, float alpha, float pastGain, float pastPower, bool reset) {
    const float u = 1.0f / d;
    const float e = u * s - 1.0f;
    const float m = std::max(e, 0.0f);
    float xi = (1.0f - alpha) * m;
    if (!reset) xi += alpha * u * pastGain * pastGain * pastPower;
    const float w = xi / (1.0f + xi);
    const float v = (e + 1.0f) * w;
    return 0.8862269f * std::sqrt(w / (1.0f + m)) * 2.0f * std::sqrt(0.3183099f * v + 0.25f);
}

void ExpectRelNear(float actual, float expected, float rel, const char* what, int32_t k) {
    EXPECT_NEAR(actual, expected, rel * std::fabs(expected) + 1e-37f) << what << " bin " << k;
}

}  // namespace

TEST(PerceptualPlain, BinsTakeTheSquaredBandSubtractionGain) {
    std::mt19937 rng(5);
    for (int32_t bands : {25, 50, 100}) {
        PerceptualFixture bench;
        FillRandom(bench.power, rng, 4.0f);
        FillRandom(bench.noise, rng, 1.0f);
        std::fill(bench.noise.begin() + 300, bench.noise.begin() + 400, 50.0f);  // bands at 0
        const std::vector<float> input = bench.power;
        bench.Run(bands, true, PerceptualPlain);
        const std::vector<int32_t> starts = bench.Starts();
        int silenced = 0;
        for (int32_t b = 0; b < bands; ++b) {
            const float r =
                std::min(bench.model.NoiseBands()[b] / bench.model.SignalBands()[b], 1.0f);
            const float g = 1.0f - r;
            silenced += g == 0.0f;
            for (int32_t k = starts[b]; k < starts[b + 1]; ++k) {
                EXPECT_EQ(bench.power[k], g * g * input[k]) << bands << " bin " << k;
            }
        }
        EXPECT_GT(silenced, 0) << bands;
        EXPECT_EQ(bench.power[1024], input[1024]);
    }
}

// Noise at or above the signal in every band silences the whole frame.
TEST(PerceptualPlain, NoiseReachingTheSignalEverywhereGivesSilence) {
    std::mt19937 rng(9);
    PerceptualFixture bench;
    FillRandom(bench.power, rng, 1.0f);
    for (int32_t k = 0; k < bench.bins; ++k) bench.noise[k] = 100.0f * bench.power[k];
    bench.Run(50, true, PerceptualPlain);
    for (int32_t b = 0; b < 50; ++b) {
        ASSERT_GE(bench.model.NoiseBands()[b], bench.model.SignalBands()[b]) << b;
    }
    for (int32_t k = 0; k < bench.bins; ++k) EXPECT_EQ(bench.power[k], 0.0f) << k;
}

// With the reset flag the a-priori ratio is (1 - alpha) max(S/D - 1, 0); later frames add
// the decision-directed term from the band gain and spread signal stored by the frame before.
TEST(PerceptualEmsr, ResetDropsThePastAndLaterFramesUseTheStoredBands) {
    std::mt19937 rng(13);
    for (float alpha : {0.98f, 0.5f}) {
        PerceptualFixture bench;
        bench.alpha = alpha;
        std::fill(bench.prevGain.begin(), bench.prevGain.end(), 0.7f);  // left by another rule
        std::fill(bench.prevPower.begin(), bench.prevPower.end(), 1e6f);
        std::vector<float> pastGain(25), pastPower(25);
        for (int frame = 0; frame < 3; ++frame) {
            FillRandom(bench.power, rng, frame == 1 ? 0.5f : 3.0f);
            FillRandom(bench.noise, rng, 1.0f);
            const std::vector<float> input = bench.power;
            const bool reset = frame == 0;
            bench.Run(25, reset, PerceptualEmsr);
            const std::vector<int32_t> starts = bench.Starts();
            for (int32_t b = 0; b < 25; ++b) {
                const float s = bench.model.SignalBands()[b];
                const float g = EmsrGain(s, bench.model.NoiseBands()[b], alpha, pastGain[b],
                                         pastPower[b], reset);
                EXPECT_NEAR(bench.prevGain[b], g, 1e-6f) << "frame " << frame << " band " << b;
                EXPECT_EQ(bench.prevPower[b], s);
                for (int32_t k = starts[b]; k < starts[b + 1]; ++k) {
                    ExpectRelNear(bench.power[k], g * g * input[k], 1e-5f, "emsr", k);
                }
                pastGain[b] = bench.prevGain[b];
                pastPower[b] = bench.prevPower[b];
            }
            // Bins past the band-wise memory are not the variant's.
            EXPECT_EQ(bench.prevGain[25], 0.7f);
        }
    }
}

TEST(PerceptualWolfe, MaskedBinsKeepTheirPowerAndNoisyBandsFallToTheRatio) {
    std::mt19937 rng(17);
    PerceptualFixture bench;
    FillRandom(bench.power, rng, 1.0f);
    for (int32_t k = 5; k < bench.bins; k += 7) bench.power[k] *= 1e-8f;  // far below the bands
    for (int32_t k = 0; k < bench.bins; ++k) bench.noise[k] = 8.0f * bench.power[k] + 1.0f;
    const std::vector<float> input = bench.power;
    bench.Run(50, true, PerceptualWolfe);
    const std::vector<int32_t> starts = bench.Starts();
    int kept = 0;
    for (int32_t b = 0; b < 50; ++b) {
        const float s = bench.model.SignalBands()[b];
        ASSERT_LE(s, bench.model.NoiseBands()[b]) << b;  // so the band's Wiener gain is 0
        const float threshold = std::pow(10.0f, std::log10(s) - 6.0f);
        EXPECT_NEAR(threshold, 1e-6 * s, 1e-11 * s);
        for (int32_t k = starts[b]; k < starts[b + 1]; ++k) {
            if (input[k] <= threshold) {
                EXPECT_EQ(bench.power[k], input[k]) << k;
                ++kept;
            } else {
                const float ratio = threshold / input[k];
                // log10 S - 6 is rounded in single precision: one step of it moves the
                // threshold by about 1e-6, and the power by twice that.
                ExpectRelNear(bench.power[k], ratio * ratio * input[k], 5e-6f, "ratio", k);
            }
        }
    }
    EXPECT_GT(kept, 50);
}

// Where the signal stands above the noise the band's Wiener gain applies unless the ratio is
// larger; the past term is the variant's own band gain and spread signal from the last frame.
TEST(PerceptualWolfe, WienerGainWithItsOwnDecisionDirectedMemory) {
    std::mt19937 rng(19);
    PerceptualFixture bench;
    std::fill(bench.prevGain.begin(), bench.prevGain.end(), 0.9f);  // another rule's bins
    std::fill(bench.prevPower.begin(), bench.prevPower.end(), 1e4f);
    std::vector<float> pastGain(25), pastPower(25);
    for (int frame = 0; frame < 3; ++frame) {
        FillRandom(bench.power, rng, 20.0f);
        for (int32_t k = 0; k < bench.bins; k += 5) bench.power[k] *= 1e-7f;
        FillRandom(bench.noise, rng, 1.0f);
        const std::vector<float> input = bench.power;
        const bool reset = frame == 0;
        bench.Run(25, reset, PerceptualWolfe, 2);
        const std::vector<int32_t> starts = bench.Starts();
        for (int32_t b = 0; b < 25; ++b) {
            const float s = bench.model.SignalBands()[b];
            const float d = bench.model.NoiseBands()[b];
            float xi = (1.0f - bench.alpha) * std::max(s / d - 1.0f, 0.0f);
            if (!reset) xi += bench.alpha * (1.0f / d) * pastGain[b] * pastGain[b] * pastPower[b];
            const float wiener = xi / (1.0f + xi);
            const float threshold = std::pow(10.0f, std::log10(s) - 6.0f);
            for (int32_t k = starts[b]; k < starts[b + 1]; ++k) {
                const float ratio = threshold / input[k];
                const float g = ratio >= 1.0f ? 1.0f : std::max(wiener, ratio);
                ExpectRelNear(bench.power[k], g * g * input[k], 2e-5f, "wolfe", k);
            }
            EXPECT_NEAR(bench.prevGain[b], wiener, 1e-6f);
            EXPECT_EQ(bench.prevPower[b], s);
            pastGain[b] = wiener;
            pastPower[b] = s;
        }
    }
}

// Zero bins, zero noise and zero bands must not turn into NaN or into power.
TEST(PerceptualVariants, ZeroBinsStayZeroAndMissingNoiseStaysFinite) {
    std::mt19937 rng(23);
    for (int32_t variant : {PerceptualPlain, PerceptualEmsr, PerceptualWolfe}) {
        for (int32_t bands : {25, 100}) {
            PerceptualFixture bench;
            for (int frame = 0; frame < 3; ++frame) {
                FillRandom(bench.power, rng, 2.0f);
                FillRandom(bench.noise, rng, 1.0f);
                for (int32_t k = 0; k < bench.bins; k += 3) bench.power[k] = 0.0f;
                std::fill(bench.power.begin() + 600, bench.power.end() - 1, 0.0f);
                if (frame == 2) std::fill(bench.noise.begin(), bench.noise.end(), 0.0f);
                const std::vector<float> input = bench.power;
                bench.Run(bands, frame != 1, variant);  // frame 2: no noise, not even in memory
                for (int32_t k = 0; k < bench.bins; ++k) {
                    ASSERT_TRUE(std::isfinite(bench.power[k]) && bench.power[k] >= 0.0f)
                        << variant << "/" << bands << " frame " << frame << " bin " << k;
                    if (input[k] == 0.0f) {
                        EXPECT_EQ(bench.power[k], 0.0f) << k;
                    }
                }
                if (frame == 2 && variant != PerceptualPlain) {
                    // Without noise every bin that carries power passes.
                    for (int32_t k = 1; k < 600; k += 3) {
                        EXPECT_EQ(bench.power[k], input[k])
                            << variant << "/" << bands << " bin " << k;
                    }
                }
            }
            for (int32_t b = 0; b < bands; ++b) {
                EXPECT_TRUE(std::isfinite(bench.prevGain[b]) && std::isfinite(bench.prevPower[b]));
            }
        }
    }
}

// Two laws on the same input from the same start agree on the reset frame, differ while
// the memory of that frame lasts and converge as it decays.
TEST(PerceptualVariants, LawsDifferOnlyThroughTheResetFrameMemory) {
    std::mt19937 rng(29);
    PerceptualFixture beerends, kokkinakis;
    float firstDiff = 0.0f, lastDiff = 0.0f;
    for (int frame = 0; frame < 80; ++frame) {
        FillRandom(beerends.power, rng, frame == 0 ? 50.0f : 5.0f);
        FillRandom(beerends.noise, rng, 1.0f);
        kokkinakis.power = beerends.power;
        kokkinakis.noise = beerends.noise;
        beerends.Run(25, frame == 0, PerceptualPlain, 1, 1024);
        kokkinakis.Run(25, frame == 0, PerceptualPlain, 2, 1024);
        float diff = 0.0f;
        for (int32_t k = 0; k < beerends.bins; ++k) {
            const float scale = std::max(beerends.power[k], 1e-6f);
            diff = std::max(diff, std::fabs(beerends.power[k] - kokkinakis.power[k]) / scale);
        }
        if (frame == 0) {
            EXPECT_EQ(beerends.power, kokkinakis.power);
        }
        if (frame == 1) firstDiff = diff;
        lastDiff = diff;
    }
    EXPECT_GT(firstDiff, 1e-3f);
    EXPECT_LT(lastDiff, 1e-5f);
}

// The rule entry point hands the record and the context to the model.
TEST(PerceptualRuleEntry, RunsTheModelOnTheRecordWithinItsBins) {
    std::mt19937 rng(31);
    PerceptualFixture reference;
    FillRandom(reference.power, rng, 3.0f);
    FillRandom(reference.noise, rng, 1.0f);

    PerceptualModel model;
    std::vector<float> prevPower(1024), prevGain(1024);
    float alpha = 0.98f;
    model.Setup(44100, 1024, prevPower.data(), prevGain.data());
    SpectralFrame frame;
    frame.size = 2048;
    frame.power.assign(reference.power.begin(), reference.power.end());
    frame.noise = reference.noise.data();
    frame.perceptual = &model;
    const RuleEntry& rule = RuleTable[14];  // EMSR, 25 bands, Kokkinakis
    const RuleContext context{true, 512, alpha, rule.bands, rule.law, rule.variant};
    rule.apply(frame, context);
    reference.Run(25, true, PerceptualEmsr, 2, 512);
    EXPECT_TRUE(std::equal(reference.power.begin(), reference.power.end(), frame.power.begin()));

    // A record smaller than the model's M is left alone.
    frame.size = 1024;
    frame.power.assign(513, 1.0f);
    rule.apply(frame, context);
    EXPECT_TRUE(
        std::all_of(frame.power.begin(), frame.power.end(), [](float p) { return p == 1.0f; }));
}
