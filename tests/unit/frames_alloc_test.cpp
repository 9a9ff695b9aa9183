// Nothing is allocated per block: the global allocator counts while blocks run.
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "control/settings.h"
#include "host/noise_print.h"
#include "rules/perceptual_model.h"
#include "signal/frames.h"
#include "signal/real_fft.h"

namespace {
std::atomic<long> g_allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    ++g_allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t align) {
    ++g_allocations;
    const std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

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
            model.Setup(44100, n / 2, engine.PrevPower(), engine.PrevGain(), &s.emsrAlpha);
            s.frameSize = n;
            s.hop = o.hop;
            s.overlapCount = o.overlapCount;
            for (size_t i = 0; i < engine.WorkLength(); ++i)
                engine.Work()[i] = static_cast<float>(i % 17) * 0.01f - 0.08f;
            const long before = g_allocations.load();
            for (int rule : {0, 1, 3, 7, 11, 19}) {
                s.rule = static_cast<int8_t>(rule);
                s.windowType = static_cast<int8_t>(rule % 3);
                engine.ProcessBlock(s, print, rule == 0);
            }
            EXPECT_EQ(g_allocations.load(), before);
        }
}
