// Rule changes in a running stream, through the frame engine with the real rules.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "denoise_harness.h"

namespace {

std::vector<bool> g_resets;
RuleFunction g_inner = nullptr;
// Forwards to the real rule and notes the reset flag it was given.
void Recording(SpectralFrame& frame, const RuleContext& context) {
    g_resets.push_back(context.reset);
    g_inner(frame, context);
}

struct Stream {
    BlockGeometry g;
    DenoiseSignals signals;
    NoisePrint print;
};

Stream MakeStream() {
    Stream s;
    DenoiseSetup setup;
    setup.signalBlocks = 5;
    s.g = DenoiseGeometry(setup);
    s.signals = MakeDenoiseSignals(setup, s.g);
    EXPECT_TRUE(CaptureNoisePrint(s.g, s.signals.noiseOnly, s.print));
    return s;
}

RestorationSettings Settings(const BlockGeometry& g, int rule) {
    RestorationSettings settings;
    settings.frameSize = g.frameSize;
    settings.hop = g.hop;
    settings.overlapCount = int8_t(g.overlapCount);
    settings.rule = int8_t(rule);
    return settings;
}

}  // namespace

// A stream switches from `before` to `after` at block 2; a second stream starts at block 2
// with `after`. Positions that only frames of the new rule reach (from the tail of block 2
// on) come out the same exactly when the new rule's result depends on nothing that the
// first rule left behind.
TEST(RuleSwitch, ResetDropsThePastForOneFrameWithoutClearingTheArrays) {
    Stream s = MakeStream();
    const BlockGeometry& g = s.g;
    const int switchBlock = 2;
    struct Case {
        int before, after;
        bool sameAsFreshStart;
    } cases[] = {
        {6, 1, true},  // stateless
        {6, 2, true},  // stateless
        {6, 3, true},  // memory only in prevGain and prevPower, dropped at the switch
        {5, 4, true}, {5, 6, false},  // rule 6 still reads the excess that rule 5 stored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " -> " << c.after);
        RuleEntry table[RuleCount];
        std::memcpy(table, RuleTable, sizeof table);
        g_inner = RuleTable[c.after].apply;
        table[c.after].apply = Recording;
        g_resets.clear();
        RestorationSettings switched = Settings(g, c.before);
        const std::vector<float> a = CleanStream(
            g, switched, s.print, s.signals.noisy, nullptr,
            [&table](FrameEngine& engine, RestorationSettings&) { engine.UseRuleTable(table); },
            [&c](int block, RestorationSettings& settings) {
                if (block == switchBlock) settings.rule = int8_t(c.after);
            });
        // The new rule saw the reset flag on its first frame only.
        ASSERT_EQ(g_resets.size(), size_t(3 * g.nFrames));
        for (size_t i = 0; i < g_resets.size(); ++i) EXPECT_EQ(g_resets[i], i == 0) << i;

        const std::vector<float> tail(s.signals.noisy.begin() + switchBlock * g.nBlock,
                                      s.signals.noisy.end());
        RestorationSettings fresh = Settings(g, c.after);
        const std::vector<float> b = CleanStream(g, fresh, s.print, tail);
        ASSERT_EQ(a.size(), b.size() + size_t(switchBlock * g.nBlock));
        size_t differing = 0;
        for (size_t j = g.nTail; j < b.size(); ++j)
            differing += a[switchBlock * g.nBlock + j] != b[j];
        if (c.sameAsFreshStart)
            EXPECT_EQ(differing, 0u);
        else
            EXPECT_GT(differing, b.size() / 2);
    }
}
