// Nothing is allocated per block: the global allocator counts while blocks run.
#include <vector>

#include <gtest/gtest.h>

#include "control/settings.h"
#include "print/noise_print.h"
#include "rules/perceptual_model.h"
#include "signal/frames.h"
#include "signal/real_fft.h"
#include "counting_new.h"

TEST(FrameEngine, ProcessBlockAllocatesNothing) {
    for (bool capture : {false, true})
        for (int n : {1024, 16384}) {
            SCOPED_TRACE(testing::Message() << n << (capture ? " capture" : " normal"));
            const OverlapGeometry o = OverlapToGeometry(75, n);
            BlockGeometry g;
            ASSERT_EQ(ComputeBlockGeometry(n, o.hop, o.overlapCount, 2, &g), S_OK);
            NoisePrint print;
            print.Reset(n / 2);
            FrameEngine engine;
            PerceptualModel model;
            ASSERT_EQ(engine.Configure(g, capture, print.scaledSpectrum.data(), &model), S_OK);
            RestorationSettings s;
            model.Setup(44100, n / 2, engine.PrevPower(), engine.PrevGain());
            s.frameSize = n;
            s.hop = o.hop;
            s.overlapCount = o.overlapCount;
            // The samples run from -0.08 to 0.08, so no frame is silent and the capture pass
            // really adds to the print.
            for (size_t i = 0; i < engine.WorkLength(); ++i)
                engine.Work()[i] = static_cast<float>(i % 17) * 0.01f - 0.08f;
            // The count is read only after Configure, Setup and the input fill, since those may
            // allocate. ToBlockParameters is called inside the counted loop, so it must not
            // allocate either.
            const long before = g_allocationCount.load();
            for (int rule : {0, 1, 3, 7, 11, 19}) {
                s.rule = static_cast<int8_t>(rule);
                // Rules 0, 1, 3, 7, 11 and 19 give windows 0, 1, 0, 1, 2 and 1, so all three
                // tables are used while counting.
                s.windowType = static_cast<int8_t>(rule % 3);
                engine.ProcessBlock(ToBlockParameters(s), print, rule == 0);
            }
            EXPECT_EQ(g_allocationCount.load(), before);
        }
}
