// The whole streaming path (4096-byte samples of 16-bit audio through Receive to a sink,
// default settings with rule 0) beside the frame engine alone over the same audio. Both
// process the same blocks per pass; the ratio of their times is the cost of conversion,
// copies and delivery. BM_PathOverEngine alternates the two and reports that ratio from
// the thread's own CPU time, which other load on the machine does not inflate.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_support.h"
#include "print/noise_print.h"
#include "rules/perceptual_model.h"
#include "signal/frames.h"
#include "thread_clock.h"

namespace {

// 64 blocks of the default geometry: 16384 delivered values each, 1536 shared.
constexpr int Blocks = 64;
constexpr int BlockValues = 16384;
constexpr int TailValues = 1536;

const std::vector<int16_t>& Audio() {
    static const std::vector<int16_t> audio =
        BenchAudio(size_t(Blocks) * BlockValues + TailValues + 2048);
    return audio;
}

// The filter in a graph, its stream kept running from one pass to the next: each pass
// feeds a block's worth of samples Blocks times and so delivers Blocks blocks.
class WholePath {
public:
    bool Ok() const { return m_path.Ok(); }
    void Pass() {
        const BYTE* bytes = reinterpret_cast<const BYTE*>(Audio().data());
        for (size_t at = 0; at + 4096 <= size_t(Blocks) * BlockValues * 2; at += 4096)
            m_path.Send(bytes + at, 4096);
    }
    long long Delivered() const { return m_path.Delivered(); }

private:
    FilterPath m_path;
};

// ProcessBlock alone over the same blocks, each refilled from the audio as floats.
class EngineAlone {
public:
    EngineAlone() {
        BlockGeometry geometry;
        m_ok = SUCCEEDED(ComputeBlockGeometry(2048, 512, 4, 2, &geometry)) &&
               SUCCEEDED(m_engine.Configure(geometry, false, m_noisePrint.scaledSpectrum.data(),
                                            &m_perceptual));
        m_parameters.rule = 0;
        m_audio.resize(Audio().size());
        for (size_t i = 0; i < m_audio.size(); ++i) m_audio[i] = float(Audio()[i]) * (1.0f / 32768);
    }
    bool Ok() const { return m_ok; }
    void Pass() {
        for (int b = 0; b < Blocks; ++b) {
            std::copy_n(m_audio.begin() + long(b) * BlockValues, BlockValues + TailValues,
                        m_engine.Work());
            m_engine.ProcessBlock(m_parameters, m_noisePrint, false);
            benchmark::DoNotOptimize(m_engine.Work()[0]);
        }
    }

private:
    NoisePrint m_noisePrint;
    PerceptualModel m_perceptual;
    FrameEngine m_engine;
    BlockParameters m_parameters;
    std::vector<float> m_audio;
    bool m_ok = false;
};

void BM_EngineAlone(benchmark::State& state) {
    auto engine = std::make_unique<EngineAlone>();
    if (!engine->Ok()) return state.SkipWithError("engine not configured");
    for (auto _ : state) engine->Pass();
    state.SetItemsProcessed(state.iterations() * Blocks * BlockValues);
}

void BM_WholePath(benchmark::State& state) {
    auto path = std::make_unique<WholePath>();
    if (!path->Ok()) return state.SkipWithError("graph did not start");
    for (auto _ : state) path->Pass();
    state.SetItemsProcessed(state.iterations() * Blocks * BlockValues);
    state.counters["blocks"] = double(path->Delivered());
}

void BM_PathOverEngine(benchmark::State& state) {
    auto engine = std::make_unique<EngineAlone>();
    auto path = std::make_unique<WholePath>();
    if (!engine->Ok() || !path->Ok()) return state.SkipWithError("set-up failed");
    path->Pass();  // past the first block
    double engineTime = 0, pathTime = 0;
    for (auto _ : state) {
        const double t0 = ThreadSeconds();
        engine->Pass();
        const double t1 = ThreadSeconds();
        path->Pass();
        pathTime += ThreadSeconds() - t1;
        engineTime += t1 - t0;
    }
    state.counters["ratio"] = engineTime > 0 ? pathTime / engineTime : 0;
}

BENCHMARK(BM_EngineAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WholePath)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PathOverEngine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
