// The baseline, AVX2 and AVX-512 copies of every kernel family must give the same results bit
// for bit: each rule family and the spectrum loops run on the same random frames once per
// copy the processor runs, and every value they write (powers, samples, the state carried
// between frames) is compared.
#include "base/cpu_dispatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "rule_frame.h"
#include "rules/perceptual_model.h"
#include "rules/rule_table.h"
#include "signal/frames.h"
#include "signal/sample_convert.h"
#include "signal/spectrum_loops.h"

namespace {

// What one run observed, in order.
using Trace = std::vector<float>;

void Append(Trace& trace, const float* values, size_t count) {
    trace.insert(trace.end(), values, values + count);
}

// Runs the same work on each copy the processor runs and requires identical bits.
void ExpectSameOnBothCopies(const std::function<Trace()>& run, const std::string& what) {
    ASSERT_TRUE(ForceCpuPath(CpuPath::Baseline));
    const Trace baseline = run();
    ASSERT_FALSE(baseline.empty()) << what;
    for (CpuPath path : {CpuPath::Avx2, CpuPath::Avx512}) {
        if (!CpuRuns(path)) continue;
        const char* name = path == CpuPath::Avx2 ? "AVX2" : "AVX-512";
        ASSERT_TRUE(ForceCpuPath(path));
        const Trace wide = run();
        ClearForcedCpuPath();
        ASSERT_EQ(baseline.size(), wide.size()) << what << ", " << name;
        for (size_t i = 0; i < baseline.size(); ++i) {
            uint32_t a, b;
            std::memcpy(&a, &baseline[i], sizeof a);
            std::memcpy(&b, &wide[i], sizeof b);
            ASSERT_EQ(a, b) << what << ": value " << i << " is " << baseline[i]
                            << " on the baseline, " << wide[i] << " with " << name;
        }
    }
    ClearForcedCpuPath();
}

// Powers around a noise of about 1, with bins exactly at the noise, silent bins and a noise
// of 0, so that every select in the loops is taken both ways.
void FillFrame(std::mt19937& rng, float* power, float* noise, int32_t bins) {
    std::exponential_distribution<float> dist(1.0f);
    for (int32_t k = 0; k < bins; ++k) {
        noise[k] = dist(rng);
        power[k] = 4.0f * dist(rng);
        switch (rng() % 16) {
            case 0:
                power[k] = noise[k];
                break;
            case 1:
                power[k] = 0.0f;
                break;
            case 2:
                noise[k] = 0.0f;
                break;
            default:
                break;
        }
    }
}

// A sink for the engine's capture path, which these tests do not take.
struct NullSink : PowerSink {
    void Accumulate(const float*, int32_t) override {}
};

class CpuCopies : public testing::Test {
protected:
    void SetUp() override {
        if (!CpuHasAvx2()) GTEST_SKIP() << "the processor has no AVX2: one copy only";
    }
    void TearDown() override { ClearForcedCpuPath(); }
};

}  // namespace

// Forcing a path re-points families resolved before it, and clearing returns to the
// processor's own choice.
// A family without an AVX-512 copy of its own runs its AVX2 copy there.
TEST(CpuDispatch, ForcingRepointsResolvedFamilies) {
    struct Table {
        int copy;
    };
    static constexpr Table baseline{0}, avx2{1}, avx512{2};
    static constinit KernelFamily<Table> family(baseline, avx2, avx512);
    static constinit KernelFamily<Table> narrow(baseline, avx2);
    const int own = CpuHasAvx512() ? 2 : CpuHasAvx2() ? 1 : 0;
    EXPECT_EQ(family.Active().copy, own);  // resolves
    EXPECT_EQ(narrow.Active().copy, std::min(own, 1));
    ASSERT_TRUE(ForceCpuPath(CpuPath::Baseline));
    EXPECT_EQ(family.Active().copy, 0);
    EXPECT_EQ(narrow.Active().copy, 0);
    EXPECT_EQ(ActiveCpuPath(), CpuPath::Baseline);
    EXPECT_EQ(ForceCpuPath(CpuPath::Avx2), CpuHasAvx2());
    EXPECT_EQ(family.Active().copy, CpuHasAvx2() ? 1 : 0);
    EXPECT_EQ(ForceCpuPath(CpuPath::Avx512), CpuHasAvx512());
    EXPECT_EQ(family.Active().copy, CpuHasAvx512() ? 2 : CpuHasAvx2() ? 1 : 0);
    ClearForcedCpuPath();
    EXPECT_EQ(family.Active().copy, own);
    EXPECT_EQ(narrow.Active().copy, std::min(own, 1));
    EXPECT_EQ(ActiveCpuPath(), static_cast<CpuPath>(own));
}

// Rules 1 to 6 over four frames (the first with the reset flag), at a whole number of
// vectors and at a count that leaves a tail.
TEST_F(CpuCopies, ClassicAndEphraimMalahRulesAgree) {
    for (int rule = 1; rule <= 6; ++rule) {
        for (int32_t bins : {1024, 203}) {
            ExpectSameOnBothCopies(
                [&] {
                    std::mt19937 rng(rule * 100 + bins);
                    RuleFrame f(bins);
                    Trace trace;
                    for (int frame = 0; frame < 4; ++frame) {
                        FillFrame(rng, f.power(), f.noise.data(), bins);
                        f.Run(rule, frame == 0, frame == 3 ? 0.5f : 0.98f);
                        Append(trace, f.power(), bins + 1);
                        for (const auto* state : {&f.prevPower, &f.prevGain, &f.prevPower2,
                                                  &f.prevGain2, &f.prevSnrExcess})
                            Append(trace, state->data(), state->size());
                    }
                    return trace;
                },
                "rule " + std::to_string(rule) + ", " + std::to_string(bins) + " bins");
        }
    }
}

// Every perceptual rule (plain, EMSR and Wolfe at 25, 50 and 100 bands, both laws) through
// the rule table, over four frames.
TEST_F(CpuCopies, PerceptualRulesAgree) {
    for (int rule = 0; rule < RuleCount; ++rule) {
        if (RuleTable[rule].bands == 0) continue;
        ExpectSameOnBothCopies(
            [&] {
                std::mt19937 rng(rule);
                RuleFrame f(1024);
                PerceptualModel model;
                model.Setup(44100, 1024, f.prevPower.data(), f.prevGain.data());
                f.frame.perceptual = &model;
                Trace trace;
                for (int frame = 0; frame < 4; ++frame) {
                    FillFrame(rng, f.power(), f.noise.data(), 1024);
                    f.Run(rule, frame == 0);
                    Append(trace, f.power(), 1025);
                    Append(trace, f.prevPower.data(), 1024);
                    Append(trace, f.prevGain.data(), 1024);
                    Append(trace, model.SignalBands(), model.BandCount());
                    Append(trace, model.NoiseBands(), model.BandCount());
                    Append(trace, model.BinGain(), 1024);
                }
                return trace;
            },
            std::string("rule ") + std::to_string(rule) + " (" + RuleTable[rule].label + ")");
    }
}

// The engine's analysis and resynthesis around a rule's new powers, with bins of zero
// magnitude and zero target power among them.
TEST_F(CpuCopies, SpectrumLoopsAgree) {
    for (int32_t n : {1024, 16384}) {
        ExpectSameOnBothCopies(
            [&] {
                std::mt19937 rng(n);
                std::normal_distribution<float> sample(0.0f, 1.0f);
                SpectralFrame frame;
                frame.size = n;
                frame.samples.assign(n, 0.0f);
                frame.power.assign(n / 2 + 1, 0.0f);
                for (float& s : frame.samples) s = rng() % 8 == 0 ? 0.0f : sample(rng);
                frame.samples[0] = -frame.samples[0];
                Trace trace;
                AnalyseSpectrum(frame);
                Append(trace, frame.power.data(), frame.power.size());
                for (float& p : frame.power) p = rng() % 8 == 0 ? 0.0f : p * 0.5f;
                ResynthesiseSpectrum(frame);
                Append(trace, frame.samples.data(), frame.samples.size());
                return trace;
            },
            "N = " + std::to_string(n));
    }
}

// Whole blocks through the engine (cutting, overlap-add and the division by the window
// sums besides the spectrum loops), with a rule that carries state from frame to frame.
TEST_F(CpuCopies, FrameEngineBlocksAgree) {
    for (int32_t n : {1024, 4096}) {
        ExpectSameOnBothCopies(
            [&] {
                BlockGeometry g;
                EXPECT_EQ(ComputeBlockGeometry(n, n / 4, 4, 2, &g), S_OK);
                std::vector<float> noise(8192, 1e-3f);
                FrameEngine engine;
                engine.UseAnalysisThread(false);
                EXPECT_EQ(engine.Configure(g, false, noise.data(), nullptr), S_OK);
                std::mt19937 rng(n);
                std::normal_distribution<float> sample(0.0f, 0.1f);
                NullSink sink;
                BlockParameters parameters;
                parameters.rule = 3;
                parameters.windowType = 2;
                Trace trace;
                for (int b = 0; b < 3; ++b) {
                    for (size_t i = 0; i < engine.WorkLength(); ++i) engine.Work()[i] = sample(rng);
                    engine.ProcessBlock(parameters, sink, b == 0);
                    Append(trace, engine.Work(), static_cast<size_t>(g.nBlock));
                }
                return trace;
            },
            "N = " + std::to_string(n));
    }
}

// The sample conversions, over every lane and the remainder, with the values that take
// their selects: not-a-number, infinities, full scale and beyond, tiny values.
TEST_F(CpuCopies, SampleConversionsAgree) {
    ExpectSameOnBothCopies(
        [] {
            const float specials[] = {std::nanf(""), INFINITY, -INFINITY, 1.0f,    -1.0f,
                                      1.5f,          -2.5f,    0.99994f,  1.9e-5f, -3.0e-5f,
                                      1e-40f,        0.0f,     -0.0f};
            std::mt19937 rng(5);
            std::uniform_real_distribution<float> value(-2.2f, 2.2f);
            std::vector<float> in(1027);
            for (size_t i = 0; i < in.size(); ++i)
                in[i] = rng() % 4 == 0 ? specials[rng() % std::size(specials)] : value(rng);
            std::vector<int16_t> pcm(in.size()), removed(in.size());
            std::vector<float> engine(in.size()), back(in.size());
            for (size_t i = 0; i < in.size(); ++i)
                removed[i] = static_cast<int16_t>(static_cast<int32_t>(rng() % 65536) - 32768);
            FloatToPcm16(in.data(), pcm.data(), in.size());
            RemovedToPcm16(in.data(), removed.data(), in.size());
            FloatToEngine(in.data(), engine.data(), in.size());
            Pcm16ToFloat(pcm.data(), back.data(), pcm.size());
            Trace trace;
            for (size_t i = 0; i < in.size(); ++i)
                trace.insert(trace.end(),
                             {static_cast<float>(pcm[i]), static_cast<float>(removed[i])});
            Append(trace, engine.data(), engine.size());
            Append(trace, back.data(), back.size());
            return trace;
        },
        "conversions");
}
