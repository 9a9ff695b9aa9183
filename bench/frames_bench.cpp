// Cost of one analysed frame through ProcessBlock (rule 0, all per-bin work) beside a
// bare FFTW forward + inverse pair of the same size, measured in the same run. Both see
// changing frames, so that nothing flatters a branch predictor. At the end the ratio
// engine / pair is printed per frame size.
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include "base/aligned_buffer.h"
#include "control/settings.h"
#include "print/noise_print.h"
#include "signal/frames.h"
#include "signal/real_fft.h"

namespace {

constexpr int Overlap = 75;

FloatBuffer RandomPool(size_t length, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    FloatBuffer pool(length);
    for (float& v : pool) v = uniform(rng);
    return pool;
}

void BM_FftPair(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    // Make sure the shared plans exist, so that FFTW's wisdom gives the pair the same
    // algorithms as the engine.
    RealFft::ForOrder(FrameOrder(n));
    const int poolFrames = 64;
    FloatBuffer pool = RandomPool(static_cast<size_t>(n) * poolFrames, 1);
    FloatBuffer out(n);
    fftwf_complex* spectrum = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, pool.data(), spectrum, FFTW_MEASURE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, spectrum, out.data(), FFTW_MEASURE);
    pool = RandomPool(pool.size(), 1);  // planning may have overwritten it
    int frame = 0;
    for (auto _ : state) {
        fftwf_execute_dft_r2c(forward, pool.data() + static_cast<size_t>(frame) * n, spectrum);
        fftwf_execute_dft_c2r(inverse, spectrum, out.data());
        benchmark::DoNotOptimize(out.data());
        frame = (frame + 1) % poolFrames;
    }
    state.counters["time_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(spectrum);
}

void BM_EngineFrame(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const OverlapGeometry o = OverlapToGeometry(Overlap, n);
    BlockGeometry g;
    ComputeBlockGeometry(n, o.hop, o.overlapCount, 2, &g);
    NoisePrint print;
    FrameEngine engine;
    // All of a frame's work on this thread: the engine's second thread would take over
    // part of it and leave the ratio to the scheduler.
    engine.UseAnalysisThread(false);
    if (engine.Configure(g, false, print.scaledSpectrum.data(), nullptr) != S_OK) {
        state.SkipWithError("Configure failed");
        return;
    }
    BlockParameters parameters;
    parameters.rule = 0;
    // A long stream walked block by block: every frame differs from the last.
    const size_t blockLength = engine.WorkLength();
    const int poolBlocks = 8;
    const FloatBuffer pool = RandomPool(static_cast<size_t>(g.nBlock) * poolBlocks + g.nTail, 2);
    int block = 0;
    for (auto _ : state) {
        const float* in = pool.data() + static_cast<size_t>(block) * g.nBlock;
        std::copy(in, in + blockLength, engine.Work());
        engine.ProcessBlock(parameters, print, false);
        benchmark::DoNotOptimize(engine.Work());
        block = (block + 1) % poolBlocks;
    }
    state.counters["frames_per_block"] = g.nFrames;
    state.counters["time_per_frame"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * g.nFrames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Prints the usual table, then engine / pair per frame size. With repetitions, the
// median of each stands for the size.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const auto it = run.counters.find("time_per_frame");
            if (it == run.counters.end()) continue;
            Entry& e = perFrame_[run.run_name.function_name][std::stoi(run.run_name.args)];
            if (median || !e.fromMedian) e = {it->second.value, median};
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto& pair = perFrame_["BM_FftPair"];
        const auto& engine = perFrame_["BM_EngineFrame"];
        std::printf("\n%8s %14s %14s %8s\n", "N", "engine us/fr", "pair us/fr", "ratio");
        for (const auto& [size, e] : engine) {
            const auto p = pair.find(size);
            if (p == pair.end() || p->second.seconds <= 0) continue;
            std::printf("%8d %14.2f %14.2f %8.2f\n", size, e.seconds * 1e6, p->second.seconds * 1e6,
                        e.seconds / p->second.seconds);
        }
    }

private:
    struct Entry {
        double seconds = 0;  // per frame
        bool fromMedian = false;
    };
    std::map<std::string, std::map<int, Entry>> perFrame_;  // per family, per N
};

}  // namespace

int main(int argc, char** argv) {
    // Pair and engine of one size run back to back, so that a change of load on a shared
    // machine hits both alike.
    for (int n = 1024; n <= 16384; n *= 2) {
        benchmark::RegisterBenchmark("BM_FftPair", BM_FftPair)->Arg(n);
        benchmark::RegisterBenchmark("BM_EngineFrame", BM_EngineFrame)->Arg(n);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
