#include "rules/ephraim_malah_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "rule_frame.h"

namespace {

constexpr int Emsr = 3, EmsrAlpha = 4, EmsrAlphaPast = 5, EmsrPast = 6;
constexpr double Pi = 3.14159265358979323846;

// The gain in its textbook shape, (sqrt(pi)/2) sqrt(w / (1 + excess)) sqrt(1 + 4v/pi) with
// w = xi / (1 + xi) and v = gamma w, in double: an independent check of the single-precision
// steps.
double Gain(double xi, double gamma, double excess) {
    const double w = xi / (1.0 + xi);
    const double v = gamma * w;
    return std::sqrt(Pi) / 2.0 * std::sqrt(w / (1.0 + excess)) * std::sqrt(1.0 + 4.0 * v / Pi);
}

double Past(double alpha, double noise, double gain, double power) {
    return alpha / noise * gain * gain * power;
}

double Excess(double power, double noise) { return std::max(power / noise - 1.0, 0.0); }

void Fill(std::vector<float>& v, float x) { std::fill(v.begin(), v.end(), x); }

// Gains compare within 1e-5 relative: the float constants and the chain of roundings stay
// two orders below it, while a wrong term moves them by far more.
#define EXPECT_GAIN(actual, expected, what) \
    EXPECT_NEAR((actual), (expected), 1e-5 * (expected) + 1e-12) << (what)

}  // namespace

TEST(EmsrRule, ResetDropsThePastButKeepsUsingTheArraysAfterwards) {
    const float alpha = 0.9f;
    const double a = alpha, oneMinusA = 1.0 - a;
    const std::vector<float> d = {1.0f, 2.0f, 1.0f, 1.0f, 1.0f, 3.0f, 0.5f, 4.0f};
    const std::vector<float> p0 = {4.0f, 10.0f, 1.0f, 0.5f, 0.0f, 30.0f, 2.0f, 8.0f};
    const std::vector<float> p1 = {6.0f, 1.0f, 0.25f, 3.0f, 2.0f, 3.0f, 0.0f, 9.0f};
    RuleFrame f(8);
    f.noise = d;
    // Left by an earlier rule: dropped by the reset, but not cleared.
    Fill(f.prevPower, 50.0f);
    Fill(f.prevGain, 0.7f);
    Fill(f.prevPower2, 11.0f);
    Fill(f.prevGain2, 0.3f);
    Fill(f.prevSnrExcess, 5.0f);
    f.SetPower(p0);
    f.power()[8] = 77.0f;
    f.Run(Emsr, true, alpha);

    std::vector<double> g0(8);
    for (int k = 0; k < 8; ++k) {
        const double m = Excess(p0[k], d[k]);
        g0[k] = Gain(oneMinusA * m, p0[k] / d[k], m);
        if (m == 0.0) {
            EXPECT_EQ(f.prevGain[k], 0.0f) << "xi = 0 must give the gain 0, bin " << k;
        }
        EXPECT_GAIN(f.prevGain[k], g0[k], k);
        EXPECT_EQ(f.prevPower[k], p0[k]);
        EXPECT_GAIN(f.power()[k], p0[k] * g0[k], k);
    }

    f.SetPower(p1);
    f.Run(Emsr, false, alpha);
    for (int k = 0; k < 8; ++k) {
        const double m = Excess(p1[k], d[k]);
        const double xi = oneMinusA * m + Past(a, d[k], g0[k], p0[k]);
        const double g = Gain(xi, p1[k] / d[k], m);
        EXPECT_GAIN(f.prevGain[k], g, k);
        EXPECT_GAIN(f.power()[k], p1[k] * g, k);
    }
    // Bin 1 is below its noise now; its gain comes from the previous frame alone.
    EXPECT_GT(f.power()[1], 0.0f);
    EXPECT_EQ(f.power()[8], 77.0f);
    // Rule 3 keeps only one frame of memory.
    EXPECT_EQ(f.prevPower2, std::vector<float>(8, 11.0f));
    EXPECT_EQ(f.prevGain2, std::vector<float>(8, 0.3f));
    EXPECT_EQ(f.prevSnrExcess, std::vector<float>(8, 5.0f));
}

TEST(EmsrAlphaRule, SilencesEveryBinAtOrBelowItsNoiseWhateverCameBefore) {
    const float alpha = 0.9f;
    const std::vector<float> d = {1.0f, 2.0f, 0.5f, 4.0f, 1.0f, 3.0f};
    const std::vector<float> p = {1.0f, 1.5f, 0.0f, 12.0f, 3.0f, 2.9999f};
    RuleFrame f(6);
    f.noise = d;
    Fill(f.prevPower, 40.0f);
    Fill(f.prevGain, 0.9f);
    f.SetPower(p);
    f.Run(EmsrAlpha, false, alpha);
    for (int k = 0; k < 6; ++k) {
        if (p[k] <= d[k]) {
            EXPECT_EQ(f.power()[k], 0.0f) << k;
            EXPECT_EQ(f.prevGain[k], 0.0f) << k;
        } else {
            const double m = Excess(p[k], d[k]);
            const double g = Gain((1.0 - alpha) * m + Past(alpha, d[k], 0.9, 40.0), p[k] / d[k], m);
            EXPECT_GAIN(f.power()[k], p[k] * g, k);
        }
        EXPECT_EQ(f.prevPower[k], p[k]);
    }
}

TEST(EmsrAlphaPastRule, FallsBackOnTheLastExcessAndTheGainsOfTwoFramesBack) {
    // Bin 0 goes above, above, below, below its noise (cases A, A, C, C); bin 1 never
    // exceeds its noise (case B throughout).
    const float alpha = 0.9f;
    const double a = alpha, oneMinusA = 1.0 - a;
    const float d0 = 2.0f, d1 = 1.0f;
    const float pa[4] = {10.0f, 6.0f, 1.0f, 0.5f};
    const float pb[4] = {0.5f, 0.9f, 1.0f, 0.2f};
    RuleFrame f(2);
    f.noise = {d0, d1};
    double g[4];
    const double e1 = pa[1] / d0 - 1.0;  // the excess stored by frame 1
    for (int t = 0; t < 4; ++t) {
        f.SetPower({pa[t], pb[t]});
        f.Run(EmsrAlphaPast, t == 0, alpha);  // stream start: zeroed arrays and a reset
        const double gamma = pa[t] / d0;
        switch (t) {
            case 0:
                g[t] = Gain(oneMinusA * (gamma - 1.0), gamma, gamma - 1.0);
                break;
            case 1:
                g[t] =
                    Gain(oneMinusA * (gamma - 1.0) + Past(a, d0, g[0], pa[0]), gamma, gamma - 1.0);
                break;
            default:  // case C: excess of frame 1, gain and power of frame t - 2
                g[t] = Gain(oneMinusA * e1 + Past(a, d0, g[t - 2], pa[t - 2]), gamma, e1);
        }
        EXPECT_GAIN(f.prevGain[0], g[t], t);
        EXPECT_GAIN(f.power()[0], pa[t] * g[t], t);
        if (t >= 1) {
            EXPECT_GAIN(f.prevGain2[0], g[t - 1], t);
            EXPECT_EQ(f.prevPower2[0], pa[t - 1]);
        }
        EXPECT_EQ(f.prevSnrExcess[0], t == 0 ? pa[0] / d0 - 1.0f : pa[1] / d0 - 1.0f) << t;

        EXPECT_EQ(f.power()[1], 0.0f) << t;
        EXPECT_EQ(f.prevGain[1], 0.0f) << t;
        EXPECT_EQ(f.prevSnrExcess[1], pb[t] / d1 - 1.0f) << t;
    }
}

TEST(EmsrPastRule, WeightsAreSinglePrecisionProductsAndTheMemoryShifts) {
    const float alpha = 0.98f;
    const float c1 = 0.98f * (1.0f - alpha), c2 = 0.02f * (1.0f - alpha);
    RuleFrame f(3);
    f.noise = {1.0f, 2.0f, 1.0f};
    // Bin 0 has no power: e = -1, so v = 0 and the second factor is exactly 1, which leaves
    // G = 0.8862269 sqrt(w) with xi = c2 * 3 to the last bit.
    f.prevSnrExcess = {3.0f, 1.5f, -0.5f};
    Fill(f.prevGain, 0.8f);
    Fill(f.prevPower, 6.0f);
    Fill(f.prevGain2, 0.6f);
    Fill(f.prevPower2, 4.0f);
    f.SetPower({0.0f, 9.0f, 5.0f});
    f.Run(EmsrPast, true, alpha);

    const float xi0 = c2 * 3.0f;
    const float w0 = xi0 / (1.0f + xi0);
    EXPECT_EQ(f.prevGain[0], 0.8862269f * std::sqrt(w0));
    const double gReset1 = Gain(double(c1) * 3.5 + double(c2) * 1.5, 4.5, 3.5);
    const double gReset2 = Gain(double(c1) * 4.0, 5.0, 4.0);  // a negative stored excess is 0
    EXPECT_GAIN(f.prevGain[1], gReset1, 1);
    EXPECT_GAIN(f.prevGain[2], gReset2, 2);
    // Shifted in order: two frames back <- one frame back <- this frame.
    EXPECT_EQ(f.prevGain2, std::vector<float>(3, 0.8f));
    EXPECT_EQ(f.prevPower2, std::vector<float>(3, 6.0f));
    EXPECT_EQ(f.prevPower, (std::vector<float>{0.0f, 9.0f, 5.0f}));
    EXPECT_EQ(f.prevSnrExcess, (std::vector<float>{-1.0f, 3.5f, 4.0f}));

    const double gReset0 = Gain(double(xi0), 0.0, 0.0);
    const double g1[3] = {gReset0, gReset1, gReset2};
    const double p1[3] = {0.0, 9.0, 5.0};
    const double stored[3] = {0.0, 3.5, 4.0};  // clamped at 0 as p
    const float p2[3] = {2.0f, 1.0f, 0.5f};
    f.SetPower({p2[0], p2[1], p2[2]});
    f.Run(EmsrPast, false, alpha);
    for (int k = 0; k < 3; ++k) {
        const double dk = f.noise[k];
        const double m = Excess(p2[k], dk);
        const double xi = double(c1) * m + double(c2) * stored[k] + Past(alpha, dk, g1[k], p1[k]) +
                          Past(alpha, dk, 0.8, 6.0);
        EXPECT_GAIN(f.prevGain[k], Gain(xi, p2[k] / dk, m), k);
        EXPECT_GAIN(f.power()[k], p2[k] * Gain(xi, p2[k] / dk, m), k);
    }
}

TEST(EmsrRules, UnusableNoiseValuesLeaveNoNonNumberBehind) {
    // A print bin of 0 (or subnormal, negative, not a number) is read as the smallest noise
    // value: a bin with power passes as under rule 1 and everything stays finite over
    // frames that go through every case of rules 5 and 6.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> d = {0.0f, 0.0f, 1e-45f, -1.0f, nan, 1.0f};
    const std::vector<std::vector<float>> frames = {
        {2.0f, 0.0f, 3.0f, 0.5f, 7.0f, 4.0f},
        {0.0f, 0.0f, 1e-3f, 0.0f, 7.0f, 0.5f},
        {0.0f, 0.0f, 0.0f, 2.0f, 0.0f, 0.25f},
        {5.0f, 0.0f, 3.0f, 0.5f, 1.0f, 9.0f},
    };
    for (int rule : {Emsr, EmsrAlpha, EmsrAlphaPast, EmsrPast}) {
        RuleFrame f(6);
        f.noise = d;
        for (size_t t = 0; t < frames.size(); ++t) {
            f.SetPower(frames[t]);
            f.Run(rule, t == 0);
            for (int k = 0; k < 6; ++k) {
                const float p = frames[t][k], out = f.power()[k];
                ASSERT_TRUE(std::isfinite(out)) << rule << "/" << t << "/" << k;
                if (k < 5) {
                    EXPECT_NEAR(out, p, 1e-5f * p) << rule << "/" << t << "/" << k;
                }
            }
            for (const std::vector<float>* s :
                 {&f.prevPower, &f.prevGain, &f.prevPower2, &f.prevGain2, &f.prevSnrExcess})
                for (float x : *s) ASSERT_TRUE(std::isfinite(x)) << rule << "/" << t;
        }
    }
}

TEST(EmsrRules, NonFinitePowerDoesNotPoisonLaterFrames) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int rule : {Emsr, EmsrAlpha, EmsrAlphaPast, EmsrPast}) {
        RuleFrame f(3);
        for (int t = 0; t < 7; ++t) {
            if (t == 1)
                f.SetPower({inf, nan, 4.0f});
            else
                f.SetPower({3.0f + float(t), 5.0f, 4.0f});
            f.Run(rule, t == 0);
            for (int k = 0; k < 3 && t >= 2; ++k)
                ASSERT_TRUE(std::isfinite(f.power()[k])) << rule << "/" << t << "/" << k;
        }
        // Two frames of memory later, every array is clean and the bins pass again.
        for (const std::vector<float>* s :
             {&f.prevPower, &f.prevGain, &f.prevPower2, &f.prevGain2, &f.prevSnrExcess})
            for (float x : *s) EXPECT_TRUE(std::isfinite(x)) << rule;
        for (int k = 0; k < 3; ++k) EXPECT_GT(f.power()[k], 0.0f) << rule << "/" << k;
    }
}

TEST(RulesOneToSix, KeepNyquistAndNeverGoNegative) {
    // A stream of irregular frames with resets at rule changes, over ordinary and extreme
    // alphas (the alpha is not clamped).
    const int32_t bins = 32;
    for (int rule = 1; rule <= 6; ++rule) {
        for (float alpha : {0.98f, 0.1f, 1.0f, 0.0f, 1.5f, -0.5f}) {
            RuleFrame f(bins);
            uint32_t seed = 12345u + uint32_t(rule);
            auto next = [&seed] {
                seed = seed * 1664525u + 1013904223u;
                return float(seed >> 8) / float(1u << 24);
            };
            for (float& d : f.noise) d = 0.01f + 2.0f * next();
            for (int t = 0; t < 12; ++t) {
                for (int k = 0; k < bins; ++k) {
                    const float r = next();
                    f.power()[k] = r < 0.2f ? 0.0f : 10.0f * r * r * r;
                }
                f.power()[bins] = 0.625f;
                f.Run(rule, t % 5 == 0, alpha);
                ASSERT_EQ(f.power()[bins], 0.625f) << rule << " alpha " << alpha;
                for (int k = 0; k < bins; ++k) {
                    ASSERT_TRUE(std::isfinite(f.power()[k])) << rule << " alpha " << alpha;
                    ASSERT_GE(f.power()[k], 0.0f) << rule << " alpha " << alpha;
                }
            }
        }
    }
}

TEST(EmsrRules, AlphaOneSilencesTheFirstFrameAfterAReset) {
    for (int rule : {Emsr, EmsrAlpha, EmsrAlphaPast, EmsrPast}) {
        RuleFrame f(4);
        Fill(f.prevGain, 1.0f);
        Fill(f.prevPower, 9.0f);
        Fill(f.prevSnrExcess, 2.0f);
        f.SetPower({5.0f, 9.0f, 0.5f, 2.0f});
        f.Run(rule, true, 1.0f);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(f.power()[k], 0.0f) << rule << "/" << k;
    }
}
