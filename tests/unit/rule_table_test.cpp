// The rule table's record of which rules use alpha, checked against what the rules do.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "rule_frame.h"
#include "rules/perceptual_model.h"
#include "rules/rule_table.h"

namespace {

constexpr int32_t Bins = 1024;

// Two frames of one rule, the second with the memory the first left, at a given alpha.
// Every rule reads alpha through its context.
std::vector<float> RunTwoFrames(int rule, float alpha) {
    RuleFrame rf(Bins);
    PerceptualModel model;
    model.Setup(44100, Bins, rf.prevPower.data(), rf.prevGain.data());
    rf.frame.perceptual = &model;
    std::mt19937 rng(17);
    std::exponential_distribution<float> dist(1.0f);
    for (float& n : rf.noise) n = dist(rng);
    std::vector<float> power(Bins + 1);
    for (bool reset : {true, false}) {
        for (float& p : power) p = 4.0f * dist(rng);
        rf.SetPower(power);
        rf.Run(rule, reset, alpha);
    }
    return std::vector<float>(rf.frame.power.begin(), rf.frame.power.end());
}

}  // namespace

TEST(RuleTable, ARuleReadsAlphaExactlyWhenItsOutputDependsOnIt) {
    for (int rule = 0; rule < RuleCount; ++rule) {
        const bool changes = RunTwoFrames(rule, 0.5f) != RunTwoFrames(rule, 0.98f);
        EXPECT_EQ(RuleReadsAlpha(rule), changes) << RuleTable[rule].label;
        // The page never offers alpha for a rule that ignores it.
        EXPECT_TRUE(!RuleOffersAlphaOnPage(rule) || RuleReadsAlpha(rule)) << rule;
    }
    for (int outside : {-1, RuleCount, 127}) {
        EXPECT_FALSE(RuleReadsAlpha(outside)) << outside;
        EXPECT_FALSE(RuleOffersAlphaOnPage(outside)) << outside;
    }
}
