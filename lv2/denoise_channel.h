// One channel's filter in the plugin: the frame engine over blocks that the channel
// assembles from the host's buffers of any length, a second engine that captures while
// the user learns a print, the channel's own print and perceptual model.
//
// The engine needs a block and its tail before it can give the block's values, so the
// output is the input of BlockLatency() frames earlier: the first block is processed as
// its last input value arrives, and its first value goes out with that same value.
#pragma once

#include <cstdint>

#include "base/aligned_buffer.h"
#include "control/reduction_limit.h"
#include "print.h"
#include "rules/perceptual_model.h"
#include "signal/block_parameters.h"
#include "signal/frames.h"

// What a run is processed with, read from the controls once per run.
struct ChannelParameters {
    BlockParameters block;
    ReductionWeights limit{0.0f, 1.0f};
    bool limited = false;
    bool learning = false;
    bool enabled = true;
};

class DenoiseChannel {
public:
    DenoiseChannel() = default;
    DenoiseChannel(const DenoiseChannel&) = delete;
    DenoiseChannel& operator=(const DenoiseChannel&) = delete;

    // Sizes every buffer for the geometry (frame size N, hop, frames that overlap each
    // position) at the host's rate and starts a fresh stream. Allocates: never from run.
    // E_INVALIDARG for a geometry the engine refuses, E_OUTOFMEMORY.
    HRESULT Configure(int32_t frameSize, int32_t hop, int32_t overlapCount, int32_t sampleRate);
    bool Configured() const { return m_engine.Configured(); }
    // Frames between an input value and its output.
    int32_t BlockLatency() const { return m_nBlock + m_nTail - 1; }
    int32_t FrameSizeInUse() const { return m_engine.Geometry().frameSize; }

    // Starts the stream again from silence: empty assembly, zero tails and rule state.
    // Allocates nothing.
    void Restart();

    // `count` values from `in` to `out` (which may be the same buffer).
    void Run(const float* in, float* out, uint32_t count, const ChannelParameters& parameters);

    // The print the rules read; its factors are the caller's (ApplyFactors after a change).
    NoisePrint& Print() { return m_print; }
    void SetFactors(float overall, const float* bands);
    // The factors last set, again: after the print was reset or replaced.
    void ReapplyFactors();
    // The print and the factors of `other`, which this channel replaces. Allocates nothing.
    void TakePrintFrom(const DenoiseChannel& other);
    // Learning: the print is averaged from the blocks that start while it is on.
    void BeginLearning();
    // Turns the sums into the print; false (previous print back) when nothing was learnt.
    bool EndLearning();

private:
    void ProcessBlock(const ChannelParameters& parameters);
    void Emit(float* out, uint32_t count, bool enabled);

    FrameEngine m_engine;
    FrameEngine m_capture;  // the same geometry in capture mode, for learning
    NoisePrint m_print;
    PerceptualModel m_perceptual;

    int32_t m_nBlock = 0;
    int32_t m_nTail = 0;
    FloatBuffer m_block;  // assembly: m_nBlock + m_nTail input values
    int32_t m_fill = 0;
    bool m_bFirstBlock = true;
    bool m_bCapturing = false;  // the capture engine has been fed since BeginLearning

    // The last processed block's output and its dry input, read from m_read on; before
    // the first block, m_leadZeros values of silence.
    FloatBuffer m_wet;
    FloatBuffer m_dry;
    int32_t m_read = 0;
    int32_t m_leadZeros = 0;
    float m_gain = 1.0f;  // of the processed path against the dry one (bypass fades)

    float m_overall = 1.0f;
    float m_bands[BarkBandCount] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
};
