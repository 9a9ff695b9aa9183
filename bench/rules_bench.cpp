// Per-frame cost of rules 0 to 6 at N = 2048 (75 % overlap), through the frame engine.
// Each iteration processes one block with rule 0 and one with the rule under test, on
// two engines fed the same block, and times both (thread CPU time); the figure "vs_rule0" is the
// rule's per-frame cost over rule 0's in the same run, so it holds on a busy machine. Rule 0's
// frame is the floor: window, transform pair, power and resynthesis.
#include <algorithm>
#include <ctime>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "control/settings.h"
#include "print/noise_print.h"
#include "signal/frames.h"
#include "thread_clock.h"

namespace {

constexpr int32_t FrameSize = 2048;
constexpr int32_t OverlapPercent = 75;

struct Bench {
    Bench() {
        const OverlapGeometry o = OverlapToGeometry(OverlapPercent, FrameSize);
        ComputeBlockGeometry(FrameSize, o.hop, o.overlapCount, 2, &g);
        // A print of white noise at about -40 dB per sample, and tones in that noise.
        std::fill(print.scaledSpectrum.begin(), print.scaledSpectrum.end(), 0.05f);
        block.resize(std::size_t(g.nBlock) + g.nTail);
        std::mt19937 rng(7);
        std::normal_distribution<float> noise(0.0f, 0.01f);
        for (std::size_t t = 0; t < block.size(); ++t)
            block[t] = 0.2f * std::sin(0.0625f * float(t)) + 0.1f * std::sin(0.29f * float(t)) +
                       noise(rng);
    }
    void Configure(FrameEngine& engine) {
        engine.Configure(g, false, print.scaledSpectrum.data(), nullptr);
    }
    double TimeBlock(FrameEngine& engine, const BlockParameters& parameters) {
        std::copy(block.begin(), block.end(), engine.Work());
        const double start = ThreadSeconds();
        engine.ProcessBlock(parameters, print, false);
        const double end = ThreadSeconds();
        benchmark::DoNotOptimize(engine.Work()[0]);
        return end - start;
    }

    BlockGeometry g;
    NoisePrint print;
    std::vector<float> block;
};

void BM_RuleFrame(benchmark::State& state) {
    const int rule = int(state.range(0));
    Bench b;
    FrameEngine floorEngine, ruleEngine;
    b.Configure(floorEngine);
    b.Configure(ruleEngine);
    BlockParameters floorParameters, ruleParameters;
    floorParameters.rule = 0;
    ruleParameters.rule = int8_t(rule);
    ruleEngine.SetPreviousRule(int8_t(rule));
    double floorTime = 0.0, ruleTime = 0.0;
    for (auto _ : state) {
        floorTime += b.TimeBlock(floorEngine, floorParameters);
        const double t = b.TimeBlock(ruleEngine, ruleParameters);
        ruleTime += t;
        state.SetIterationTime(t);  // reported time: one block of the rule
    }
    state.counters["vs_rule0"] = ruleTime / floorTime;
    const double frames = double(state.iterations()) * b.g.nFrames;
    state.counters["frame_us"] = 1e6 * ruleTime / frames;
    state.counters["rule0_frame_us"] = 1e6 * floorTime / frames;
}

// The rule alone on one record, its power restored before every call.
void BM_RuleOnly(benchmark::State& state) {
    const int rule = int(state.range(0));
    Bench b;
    FrameEngine engine;
    b.Configure(engine);
    BlockParameters parameters;
    parameters.rule = 0;
    std::copy(b.block.begin(), b.block.end(), engine.Work());
    engine.ProcessBlock(parameters, b.print, false);  // leaves analysed spectra in the records
    SpectralFrame& frame = const_cast<SpectralFrame&>(engine.Frames()[5]);
    const FloatBuffer analysed = frame.power;
    const RuleEntry& entry = RuleTable[rule];
    const RuleContext context{false, b.g.hop, 0.98f, entry.bands, entry.law, entry.variant};
    for (auto _ : state) {
        std::copy(analysed.begin(), analysed.end(), frame.power.begin());
        if (entry.apply != nullptr) entry.apply(frame, context);
        benchmark::DoNotOptimize(frame.power[0]);
    }
}

}  // namespace

BENCHMARK(BM_RuleOnly)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RuleFrame)->DenseRange(0, 6)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
