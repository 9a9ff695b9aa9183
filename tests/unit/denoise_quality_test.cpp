// Each of rules 1 to 6 cleaning steady tones in white noise at 10 dB SNR, with a print
// captured from a noise-only stretch of the same noise, through the frame engine.
//
// The expected improvements are what the rules achieve on this signal (frame 2048, 75 %
// overlap, Blackman-Harris, alpha 0.98); other noise draws move them by under 0.1 dB, so
// each must hold within 0.5 dB. Below the band fall sign and gain faults (the identity or
// worse: about 0 dB) and over-weighted decision-directed terms (a gain instead of its
// square in the past term costs rules 3 to 6 between 3 and 5 dB). Above it fall rules that
// lose their memory: with the past terms gone they suppress harder, which on steady tones
// scores 1 to 6 dB better, so a floor alone would not see it.
#include <gtest/gtest.h>

#include "denoise_harness.h"

TEST(DenoiseQuality, EachRuleRaisesTheSnrByWhatItAchieves) {
    struct Case {
        int rule;
        double improvementDb;
    } cases[] = {
        {0, 0.0},  // the identity: the harness itself measures no gain
        {1, 4.75}, {2, 3.4}, {3, 8.65}, {4, 9.95}, {5, 8.4}, {6, 4.8},
    };
    for (uint32_t seed : {1u, 2u}) {
        DenoiseSetup setup;
        setup.frameSize = 2048;
        setup.overlapPercent = 75;
        setup.windowType = 2;
        setup.alpha = 0.98f;
        setup.snrDb = 10.0;
        setup.sampleRate = 44100;
        setup.signalBlocks = 8;
        setup.noiseBlocks = 4;
        setup.tones = {{440.0, 0.25}, {1234.5, 0.15}, {3001.0, 0.1}, {6789.0, 0.05}};
        setup.seed = seed;
        for (const Case& c : cases) {
            const DenoiseResult r = RunDenoise(c.rule, setup);
            ASSERT_TRUE(r.ok) << "rule " << c.rule;
            EXPECT_NEAR(r.inputSnrDb, 10.0, 0.1);
            EXPECT_NEAR(r.outputSnrDb - r.inputSnrDb, c.improvementDb, 0.5)
                << "rule " << c.rule << ", seed " << seed;
        }
    }
}
