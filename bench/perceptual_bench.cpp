// Per-frame cost of each perceptual rule through the frame engine at N = 2048, as a ratio
// to rule 0 (the engine's own analysis and synthesis) measured block by block in the same
// run, so that the figure holds on a busy machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>
#include <vector>

#include "control/settings.h"
#include "print/noise_print.h"
#include "rules/perceptual_model.h"
#include "rules/rule_table.h"
#include "signal/frames.h"
#include "thread_clock.h"

namespace {

constexpr int32_t FrameSize = 2048;
constexpr int32_t OverlapPercent = 75;

// One engine with its own model and settings, so the two rules timed side by side share no
// history. The constructor passes the model's address to the engine and the engine's buffers to
// the model, so a Lane must not be copied or moved.
struct Lane {
    explicit Lane(int rule, const BlockGeometry& g, NoisePrint& print) {
        settings.frameSize = FrameSize;
        settings.hop = g.hop;
        settings.overlapCount = static_cast<int8_t>(g.overlapCount);
        settings.rule = static_cast<int8_t>(rule);
        settings.previousRule = static_cast<int8_t>(rule);
        engine.Configure(g, false, print.scaledSpectrum.data(), &model);
        model.Setup(44100, FrameSize / 2, engine.PrevPower(), engine.PrevGain());
        parameters = ToBlockParameters(settings);
        engine.SetPreviousRule(settings.previousRule);
    }
    // Returns the seconds spent in ProcessBlock alone: the input is copied into the work buffer
    // before the first clock reading.
    double Block(const std::vector<float>& input, NoisePrint& print, bool first) {
        std::copy(input.begin(), input.end(), engine.Work());
        const double start = ThreadSeconds();
        engine.ProcessBlock(parameters, print, first);
        const double stop = ThreadSeconds();
        benchmark::DoNotOptimize(engine.Work()[0]);
        return stop - start;
    }
    RestorationSettings settings;
    BlockParameters parameters;
    PerceptualModel model;
    FrameEngine engine;
};

void PerceptualRuleVsIdentity(benchmark::State& state) {
    const int rule = static_cast<int>(state.range(0));
    const OverlapGeometry o = OverlapToGeometry(OverlapPercent, FrameSize);
    BlockGeometry g;
    ComputeBlockGeometry(FrameSize, o.hop, o.overlapCount, 2, &g);

    std::mt19937 rng(1);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> input(static_cast<size_t>(g.nBlock + g.nTail));
    for (size_t t = 0; t < input.size(); ++t) {
        // 0.0627 radians a sample is about 440 Hz at 44100 Hz (0.0627 * 44100 / 2 pi).
        input[t] = 0.3f * std::sin(0.0627f * static_cast<float>(t)) + noise(rng);
    }
    NoisePrint print;
    std::fill(print.scaledSpectrum.begin(), print.scaledSpectrum.end(), 2.0f);

    Lane identity(0, g, print), perceptual(rule, g, print);
    // The opening blocks, flagged as first, run untimed so that the loop measures only continuing
    // ones.
    identity.Block(input, print, true);
    perceptual.Block(input, print, true);

    double identityTime = 0.0, ruleTime = 0.0;
    for (auto _ : state) {
        // Both lanes take the same input in turn within each iteration, so a change of load falls
        // on both sums.
        identityTime += identity.Block(input, print, false);
        const double t = perceptual.Block(input, print, false);
        ruleTime += t;
        // Only the perceptual rule's time is reported as the iteration's; rule 0 goes into the
        // counters alone.
        state.SetIterationTime(t);
    }
    const double frames = static_cast<double>(state.iterations()) * g.nFrames;
    // Sums cover nFrames per iteration: 0.5 s over 1000 blocks of 8 frames would give 62.5 us.
    state.counters["us_per_frame"] = 1e6 * ruleTime / frames;
    state.counters["rule0_us_per_frame"] = 1e6 * identityTime / frames;
    state.counters["vs_rule0"] = ruleTime / identityTime;
    state.SetLabel(RuleTable[rule].label);
}

}  // namespace

// DenseRange includes both ends, so rules 7 to 24 make 18 runs, and each must be a valid index
// into RuleTable.
BENCHMARK(PerceptualRuleVsIdentity)
    ->DenseRange(7, 24)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
