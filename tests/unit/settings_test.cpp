/*
 * Pins down the default settings, the conversion between overlap percent and hop size, and the
 * copy of settings into block parameters. The hop is the frame size times (100 - percent) / 100,
 * cut to a whole number, and reading it back must still give the percent it came from.
 */
#include "control/settings.h"

#include <cmath>

#include <gtest/gtest.h>

#include "host/runtime_state.h"

TEST(RestorationSettings, DefaultsAreTheSeventyFivePercentGeometry) {
    RestorationSettings s;
    EXPECT_EQ(s.frameSize, 2048);
    EXPECT_EQ(s.hop, 512);
    EXPECT_EQ(s.overlapCount, 4);
    EXPECT_EQ(s.windowType, 2);
    EXPECT_EQ(s.rule, 3);
    EXPECT_EQ(s.previousRule, 0);
    EXPECT_FALSE(s.captureNoisePrint);
    EXPECT_FALSE(s.keepOnlyNoise);
    EXPECT_EQ(s.noiseOverestimation, 1.0f);
    EXPECT_EQ(s.emsrAlpha, 0.98f);
    EXPECT_EQ(GeometryToOverlap(s.frameSize, s.hop), 75);

    FilterRuntimeState r;
    EXPECT_FALSE(r.noisePrintPresent);
    EXPECT_EQ(r.noisePrintFrameSize, 0);
    EXPECT_FALSE(r.streaming);
    EXPECT_FALSE(r.stereo);
    EXPECT_EQ(r.notifyWindow, nullptr);
    EXPECT_EQ(r.notifyId, 0);
}

// For 67 % of 1024 the hop is 337.92, cut to 337, and the count is 100 / 33 rounded up, which is
// 4.
TEST(OverlapGeometry, Examples) {
    struct Case {
        int percent, frameSize, hop, count;
    } cases[] = {{40, 2048, 1228, 2}, {98, 2048, 40, 50},   {67, 1024, 337, 4},
                 {75, 2048, 512, 4},  {50, 16384, 8192, 2}, {90, 8192, 819, 10}};
    for (const Case& c : cases) {
        OverlapGeometry g = OverlapToGeometry(c.percent, c.frameSize);
        EXPECT_EQ(g.hop, c.hop) << c.percent << "% of " << c.frameSize;
        EXPECT_EQ(g.overlapCount, c.count) << c.percent << "% of " << c.frameSize;
        EXPECT_EQ(GeometryToOverlap(c.frameSize, g.hop), c.percent);
    }
}

TEST(OverlapGeometry, CountIsTheExactCeilingOverTheWholeRange) {
    for (int p = MinOverlapPercent; p <= MaxOverlapPercent; ++p) {
        const int d = 100 - p;
        // Integer division rounded up: for p = 67, d is 33 and 132 / 33 gives 4.
        const int exact = (100 + d - 1) / d;
        EXPECT_EQ(OverlapToGeometry(p, 2048).overlapCount, exact) << p;
        // The cut hop must lead back to the same percent at each power-of-two frame size, the
        // smallest included, where cutting costs the most.
        for (int n = MinFrameSize; n <= MaxFrameSize; n *= 2)
            EXPECT_EQ(GeometryToOverlap(n, OverlapToGeometry(p, n).hop), p) << p << " at " << n;
    }
}

TEST(OverlapGeometry, FrameSizeChangeReadsBackFromTheOldHop) {
    // 75 % of 2048 leaves hop 512; at 4096 that hop stands for 87 %.
    EXPECT_EQ(GeometryToOverlap(4096, 512), 87);
}

// The values checked below differ from the defaults, so a field that is not copied shows up.
TEST(RestorationSettings, BlockParametersCarryTheRecordsValues) {
    RestorationSettings s;
    s.windowType = 1;
    s.rule = 17;
    s.previousRule = 4;
    s.keepOnlyNoise = true;
    s.emsrAlpha = 0.5f;
    const BlockParameters p = ToBlockParameters(s);
    EXPECT_EQ(p.windowType, 1);
    EXPECT_EQ(p.rule, 17);
    EXPECT_TRUE(p.keepOnlyNoise);
    EXPECT_EQ(p.alpha, 0.5f);
}
