/*
 * Measures how far a cleaning rule improves the signal-to-noise ratio of a synthetic signal.
 * RunDenoise derives the block geometry, sizes the signals from it, captures a print from the
 * noise-only stretch, cleans the noisy stretch and compares input and output with the tones. The
 * capture has to come first because the cleaning engine works from the print it fills. Both engine
 * loops feed spans of one block plus a tail and advance by one block, so neighbouring spans
 * overlap by the tail.
 */
#include "denoise_harness.h"

#include <algorithm>
#include <cmath>

#include "test_signals.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

std::size_t StreamLength(const BlockGeometry& g, int blocks) {
    // The tail counts once because neighbouring spans share it: with nBlock 4096, nTail 1536 and 8
    // blocks, 34304 values hold exactly 8 spans, the last starting at 28672.
    return std::size_t(g.nBlock) * std::size_t(blocks) + std::size_t(g.nTail);
}

}  // namespace

BlockGeometry DenoiseGeometry(const DenoiseSetup& setup) {
    const OverlapGeometry o = OverlapToGeometry(setup.overlapPercent, setup.frameSize);
    BlockGeometry g;
    // A refused geometry comes back empty, which RunDenoise recognises by a frameSize of 0.
    if (FAILED(ComputeBlockGeometry(setup.frameSize, o.hop, o.overlapCount, 2, &g)))
        return BlockGeometry{};
    return g;
}

DenoiseSignals MakeDenoiseSignals(const DenoiseSetup& setup, const BlockGeometry& g) {
    const std::size_t length = StreamLength(g, setup.signalBlocks);
    const std::size_t noiseLength = StreamLength(g, setup.noiseBlocks);
    DenoiseSignals s;
    s.clean.assign(length, 0.0f);
    double signalPower = 0.0;
    for (std::size_t t = 0; t < length; ++t) {
        double v = 0.0;
        // The frequency also serves as a phase in radians, so the tones do not all start at zero
        // together.
        for (const auto& [f, a] : setup.tones)
            v += a * std::sin(2.0 * Pi * f * double(t) / setup.sampleRate + f);
        s.clean[t] = float(v);
        signalPower += v * v;
    }
    signalPower /= double(length);
    // One noise process: the noisy stretch first, the noise-only stretch after it.
    const std::vector<float> noise = GaussianNoise(length + noiseLength, setup.seed);
    // The wanted noise power is the signal power divided by 10^(snrDb/10), and its root scales
    // noise of unit variance: a signal power of 0.05 at 10 dB gives 0.005, hence a scale of about
    // 0.0707.
    const double scale = std::sqrt(signalPower / std::pow(10.0, setup.snrDb / 10.0));
    s.noisy.resize(length);
    for (std::size_t t = 0; t < length; ++t) s.noisy[t] = s.clean[t] + float(scale * noise[t]);
    s.noiseOnly.resize(noiseLength);
    for (std::size_t t = 0; t < noiseLength; ++t) s.noiseOnly[t] = float(scale * noise[length + t]);
    return s;
}

bool CaptureNoisePrint(const BlockGeometry& g, const std::vector<float>& noiseOnly,
                       NoisePrint& print) {
    FrameEngine engine;
    if (FAILED(engine.Configure(g, true, print.scaledSpectrum.data(), nullptr))) return false;
    print.BeginCapture(g.frameSize / 2);
    RestorationSettings settings;
    const std::size_t span = std::size_t(g.nBlock) + g.nTail;
    // Only whole spans are processed, so input shorter than one span reaches Finalize with nothing
    // captured.
    for (std::size_t start = 0; start + span <= noiseOnly.size(); start += g.nBlock) {
        std::copy(noiseOnly.begin() + start, noiseOnly.begin() + start + span, engine.Work());
        engine.ProcessBlock(ToBlockParameters(settings), print, start == 0);
    }
    return print.Finalize();
}

std::vector<float> CleanStream(
    const BlockGeometry& g, RestorationSettings& settings, NoisePrint& print,
    const std::vector<float>& input, PerceptualModel* perceptual,
    const std::function<void(FrameEngine&, RestorationSettings&)>& onStreamStart,
    const std::function<void(int, RestorationSettings&)>& beforeBlock) {
    std::vector<float> out;
    FrameEngine engine;
    if (FAILED(engine.Configure(g, false, print.scaledSpectrum.data(), perceptual))) return out;
    if (onStreamStart) onStreamStart(engine, settings);
    // Comes after onStreamStart so that a previousRule set by that callback still reaches the
    // engine.
    engine.SetPreviousRule(settings.previousRule);
    const std::size_t span = std::size_t(g.nBlock) + g.nTail;
    int block = 0;
    for (std::size_t start = 0; start + span <= input.size(); start += g.nBlock, ++block) {
        // Runs before the settings are converted, so a rule changed here already applies to this
        // block.
        if (beforeBlock) beforeBlock(block, settings);
        std::copy(input.begin() + start, input.begin() + start + span, engine.Work());
        engine.ProcessBlock(ToBlockParameters(settings), print, block == 0);
        settings.previousRule = engine.PreviousRule();
        // Only the block is delivered; the tail positions are fed again as the start of the next
        // span.
        out.insert(out.end(), engine.Work(), engine.Work() + g.nBlock);
    }
    return out;
}

double SnrDb(const float* reference, const float* test, std::size_t n) {
    double signal = 0.0, error = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
        const double d = double(test[t]) - double(reference[t]);
        signal += double(reference[t]) * reference[t];
        error += d * d;
    }
    // An error power of a hundredth of the signal power gives 20 dB; a non-silent reference
    // matched exactly gives infinity.
    return 10.0 * std::log10(signal / error);
}

DenoiseResult RunDenoise(int rule, const DenoiseSetup& setup) {
    DenoiseResult result{0.0, 0.0, false};
    const BlockGeometry g = DenoiseGeometry(setup);
    if (g.frameSize == 0) return result;
    const DenoiseSignals s = MakeDenoiseSignals(setup, g);
    NoisePrint print;
    if (!CaptureNoisePrint(g, s.noiseOnly, print)) return result;

    RestorationSettings settings;
    settings.frameSize = g.frameSize;
    settings.hop = g.hop;
    settings.overlapCount = int8_t(g.overlapCount);
    settings.windowType = int8_t(setup.windowType);
    settings.rule = int8_t(rule);
    settings.emsrAlpha = setup.alpha;
    const std::vector<float> out =
        CleanStream(g, settings, print, s.noisy, setup.perceptual, setup.onStreamStart);
    // At least one value must lie beyond the first block, or there would be nothing to measure.
    if (out.size() <= std::size_t(g.nBlock)) return result;

    // Outside the first block: its start lacks the frames before the stream.
    const std::size_t from = g.nBlock, n = out.size() - from;
    result.inputSnrDb = SnrDb(s.clean.data() + from, s.noisy.data() + from, n);
    result.outputSnrDb = SnrDb(s.clean.data() + from, out.data() + from, n);
    result.ok =
        std::all_of(out.begin() + from, out.end(), [](float v) { return std::isfinite(v); });
    return result;
}
