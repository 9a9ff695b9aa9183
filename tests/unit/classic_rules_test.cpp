/*
 * Runs rules 1 and 2 on small frames and checks their output. The first test compares single bins,
 * including those at, below and without noise, with formulas worked out in double precision, and
 * watches a guard value after the last bin. The second shows that the two rules depend on the
 * current power and noise alone, by giving two frames different pasts and comparing their results
 * exactly.
 */
#include "rules/classic_rules.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "rule_frame.h"

namespace {

constexpr int Wiener = 1;
constexpr int PowerSubtraction = 2;
constexpr float NyquistSentinel = 123.25f;

struct BinCase {
    const char* what;
    float power, noise;
};

// What rules 1 and 2 must give a bin: P - D and P sqrt(1 - D/P) above the noise, 0 at or
// below it, the bin unchanged over a noise value of 0.
double Expected(int rule, double p, double d) {
    if (d == 0.0) return p;
    if (p <= d) return 0.0;
    // For P = 4 and D = 1, rule 1 gives 3 and rule 2 gives 4 sqrt(0.75), about 3.464.
    return rule == Wiener ? p - d : p * std::sqrt(1.0 - d / p);
}

}  // namespace

TEST(ClassicRules, BinByBinAgainstTheirClosedForms) {
    // The last case has a noise below the smallest normal float: P/D would be 2e39, beyond the
    // float range, yet the result must still be 5.
    const std::vector<BinCase> cases = {
        {"four times the noise", 4.0f, 1.0f},
        {"well above the noise", 1000.0f, 7.0f},
        {"equal to the noise", 0.3f, 0.3f},
        {"below the noise", 0.2f, 0.5f},
        {"zero noise, positive power", 2.5f, 0.0f},
        {"zero noise, zero power", 0.0f, 0.0f},
        {"quiet bin over the empty print's floor", 1e-4f, 1e-10f},
        {"loud bin over the empty print's floor", 2.0e5f, 1e-10f},
        {"subnormal noise", 5.0f, 2.5e-39f},
    };
    for (int rule : {Wiener, PowerSubtraction}) {
        RuleFrame f(int32_t(cases.size()));
        for (size_t k = 0; k < cases.size(); ++k) {
            f.power()[k] = cases[k].power;
            f.noise[k] = cases[k].noise;
        }
        // The slot after the nine bins; 123.25 is exact in float, so any change to it shows.
        f.power()[cases.size()] = NyquistSentinel;
        f.Run(rule, false);
        for (size_t k = 0; k < cases.size(); ++k) {
            const double want = Expected(rule, cases[k].power, cases[k].noise);
            // Relative 1e-6; an expected 0 must be an exact, non-negative 0.
            EXPECT_NEAR(f.power()[k], want, 1e-6 * want)
                << "rule " << rule << ": " << cases[k].what;
            // A tolerance of 0 still accepts -0.0, so the sign needs its own check.
            EXPECT_FALSE(std::signbit(f.power()[k])) << "rule " << rule << ": " << cases[k].what;
        }
        EXPECT_EQ(f.power()[cases.size()], NyquistSentinel) << "rule " << rule;
    }
}

TEST(ClassicRules, IgnoreHistoryResetAndState) {
    const std::vector<float> frameA = {3.0f, 0.5f, 9.0f, 1.0f, 40.0f, 0.0f, 2.0f, 7.5f};
    const std::vector<float> frameB = {0.1f, 8.0f, 0.2f, 6.0f, 0.0f, 3.0f, 1.5f, 0.4f};
    const std::vector<float> sentinel(8, -7.0f);
    for (int rule : {Wiener, PowerSubtraction}) {
        RuleFrame fresh(8), used(8);
        for (RuleFrame* f : {&fresh, &used}) {
            for (size_t k = 0; k < 8; ++k) f->noise[k] = 0.5f + 0.25f * float(k);
            for (std::vector<float>* s :
                 {&f->prevPower, &f->prevGain, &f->prevPower2, &f->prevGain2, &f->prevSnrExcess})
                std::copy(sentinel.begin(), sentinel.end(), s->begin());
        }
        fresh.SetPower(frameA);
        fresh.Run(rule, true);
        // This frame gives the used copy a history that the fresh one lacks; with no reset on the
        // next run, any dependence on it could show in the output.
        used.SetPower(frameB);
        used.Run(rule, true);
        used.SetPower(frameA);
        used.Run(rule, false);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(used.power()[k], fresh.power()[k]) << rule << "/" << k;
        for (const std::vector<float>* s : {&used.prevPower, &used.prevGain, &used.prevPower2,
                                            &used.prevGain2, &used.prevSnrExcess})
            EXPECT_EQ(*s, sentinel) << "rule " << rule << " touched a state array";
    }
}
