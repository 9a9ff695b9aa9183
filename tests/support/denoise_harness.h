// Cleaning runs through the frame engine on a synthetic signal: a few steady tones plus
// white Gaussian noise, a noise print captured with the engine's capture mode from a
// noise-only stretch of the same noise, then the noisy signal cleaned with a chosen rule
// and compared with the clean one, outside the first block (whose start is blanked in
// the filter).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "control/settings.h"
#include "print/noise_print.h"
#include "signal/frames.h"

class PerceptualModel;

struct DenoiseSetup {
    int32_t frameSize = 2048;
    int32_t overlapPercent = 75;
    int windowType = 2;
    float alpha = 0.98f;
    double snrDb = 10.0;  // of the noisy input, over the whole stream
    int32_t sampleRate = 44100;
    int signalBlocks = 8;  // blocks of noisy signal cleaned
    int noiseBlocks = 4;   // blocks of noise alone captured into the print
    uint32_t seed = 1;
    // Tones as (frequency in Hz, amplitude) pairs; 16-bit full scale is 1.0.
    std::vector<std::pair<double, double>> tones = {
        {440.0, 0.25}, {1234.5, 0.15}, {3001.0, 0.1}, {6789.0, 0.05}};
    // Handed to every frame record (the perceptual rules need it); null otherwise.
    PerceptualModel* perceptual = nullptr;
    // Called after the cleaning engine is configured and before the first block, with the
    // settings the run uses (the perceptual model's Setup goes here).
    std::function<void(FrameEngine&, RestorationSettings&)> onStreamStart;
};

struct DenoiseSignals {
    std::vector<float> clean;      // tones
    std::vector<float> noisy;      // tones + noise, the same length
    std::vector<float> noiseOnly;  // a later stretch of the same noise
};

// Block geometry of the setup, 16-bit values.
BlockGeometry DenoiseGeometry(const DenoiseSetup& setup);
DenoiseSignals MakeDenoiseSignals(const DenoiseSetup& setup, const BlockGeometry& g);

// Runs the noise-only values through a capture-mode engine, block after block, then
// finalises the print. False when the engine or the print refused.
bool CaptureNoisePrint(const BlockGeometry& g, const std::vector<float>& noiseOnly,
                       NoisePrint& print);

// Streams the input (whole blocks plus one tail) through a fresh engine as the streaming
// core does, under the given settings (rule changes between blocks go through
// `beforeBlock`, called with the block index), and returns the delivered values: value j
// of the result is stream position j.
std::vector<float> CleanStream(
    const BlockGeometry& g, RestorationSettings& settings, NoisePrint& print,
    const std::vector<float>& input, PerceptualModel* perceptual = nullptr,
    const std::function<void(FrameEngine&, RestorationSettings&)>& onStreamStart = {},
    const std::function<void(int, RestorationSettings&)>& beforeBlock = {});

// 10 log10(sum reference^2 / sum (test - reference)^2) over n values.
double SnrDb(const float* reference, const float* test, std::size_t n);

struct DenoiseResult {
    double inputSnrDb;   // noisy against clean, over the measured range
    double outputSnrDb;  // cleaned against clean, over the same range
    bool ok;             // the capture and the run went through
};

// The whole check for one rule index.
DenoiseResult RunDenoise(int rule, const DenoiseSetup& setup = {});
