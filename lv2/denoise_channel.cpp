#include "denoise_channel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "signal/sample_convert.h"

namespace {

// Frames over which bypass fades between the processed and the dry path.
constexpr float FadeStep = 1.0f / 256.0f;

}  // namespace

HRESULT DenoiseChannel::Configure(int32_t frameSize, int32_t hop, int32_t overlapCount,
                                  int32_t sampleRate) {
    BlockGeometry geometry;
    // Float values: the block that the filter makes of a float stream.
    HRESULT hr = ComputeBlockGeometry(frameSize, hop, overlapCount, 4, &geometry);
    if (FAILED(hr)) return hr;
    // The engine's analysis thread would make run() wait for it.
    m_engine.UseAnalysisThread(false);
    m_capture.UseAnalysisThread(false);
    hr = m_engine.Configure(geometry, false, m_print.scaledSpectrum.data(), &m_perceptual);
    if (SUCCEEDED(hr))
        hr = m_capture.Configure(geometry, true, m_print.scaledSpectrum.data(), &m_perceptual);
    if (FAILED(hr)) return hr;
    m_perceptual.Setup(sampleRate, frameSize / 2, m_engine.PrevPower(), m_engine.PrevGain());

    m_nBlock = m_engine.Geometry().nBlock;
    m_nTail = m_engine.Geometry().nTail;
    m_block.assign(static_cast<size_t>(m_nBlock + m_nTail), 0.0f);
    m_wet.assign(static_cast<size_t>(m_nBlock), 0.0f);
    m_dry.assign(static_cast<size_t>(m_nBlock), 0.0f);
    m_fill = 0;
    m_read = 0;
    m_leadZeros = BlockLatency();
    m_bFirstBlock = true;
    m_gain = 1.0f;
    return S_OK;
}

void DenoiseChannel::SetFactors(float overall, const float* bands) {
    m_overall = overall;
    std::copy(bands, bands + BarkBandCount, m_bands);
    ReapplyFactors();
}

void DenoiseChannel::BeginLearning() { m_print.BeginCapture(FrameSizeInUse() / 2); }

void DenoiseChannel::TakePrintFrom(const DenoiseChannel& other) {
    CopyPrint(other.m_print, m_print);
    m_overall = other.m_overall;
    std::copy(other.m_bands, other.m_bands + BarkBandCount, m_bands);
    ReapplyFactors();
}

void DenoiseChannel::ReapplyFactors() {
    m_print.overallFactor = m_overall;
    std::copy(m_bands, m_bands + BarkBandCount, m_print.bandOverestimation);
    m_print.ApplyFactors();
}

bool DenoiseChannel::EndLearning() {
    const bool learnt = m_print.Finalize();
    // The store marks only a file's print as present; a learnt one is just as real.
    if (learnt) m_print.fileMissing = false;
    // The capture started from unit band factors; the controls' factors hold again.
    ReapplyFactors();
    return learnt;
}

void DenoiseChannel::Run(const float* in, float* out, uint32_t count,
                         const ChannelParameters& parameters) {
    if (!Configured()) {
        std::fill(out, out + count, 0.0f);
        return;
    }
    const int32_t total = m_nBlock + m_nTail;
    uint32_t done = 0;
    while (done < count) {
        // Up to the value that completes the block. The input is copied before the output
        // is written, so the host may hand the same buffer for both.
        const uint32_t k = std::min(count - done, static_cast<uint32_t>(total - m_fill));
        std::memcpy(m_block.data() + m_fill, in + done, k * sizeof(float));
        m_fill += static_cast<int32_t>(k);
        if (m_fill == total) {
            Emit(out + done, k - 1, parameters.enabled);
            ProcessBlock(parameters);
            Emit(out + done + k - 1, 1, parameters.enabled);
        } else {
            Emit(out + done, k, parameters.enabled);
        }
        done += k;
    }
}

void DenoiseChannel::ProcessBlock(const ChannelParameters& p) {
    const size_t total = static_cast<size_t>(m_nBlock + m_nTail);
    float* work = m_engine.Work();
    FloatToEngine(m_block.data(), work, total);
    if (p.learning) {
        // The capture engine reads the block as the filter's capture stream would.
        std::memcpy(m_capture.Work(), work, total * sizeof(float));
        m_capture.ProcessBlock(p.block, m_print, false);
    }
    // Also while learning, so that the processed path stays warm and aligned.
    m_engine.ProcessBlock(p.block, m_print, m_bFirstBlock);

    // The start of a stream has no earlier frames to complete its overlap-add.
    const int32_t blank = m_bFirstBlock ? std::min(FrameSizeInUse() / 8, m_nBlock) : 0;
    for (int32_t j = 0; j < m_nBlock; ++j) {
        const float x = m_block[static_cast<size_t>(j)];
        const float dry = std::isfinite(x) ? x : 0.0f;
        m_dry[static_cast<size_t>(j)] = dry;
        float wet;
        if (p.learning) {
            wet = dry;  // a capture lets the input through
        } else {
            wet = j < blank ? 0.0f : p.block.keepOnlyNoise ? dry - work[j] : work[j];
            if (p.limited) wet = MixReduced(p.limit, dry, wet);
        }
        m_wet[static_cast<size_t>(j)] = wet;
    }
    std::memmove(m_block.data(), m_block.data() + m_nBlock,
                 static_cast<size_t>(m_nTail) * sizeof(float));
    m_fill = m_nTail;
    m_read = 0;
    m_bFirstBlock = false;
}

void DenoiseChannel::Emit(float* out, uint32_t count, bool enabled) {
    const float target = enabled ? 1.0f : 0.0f;
    uint32_t i = 0;
    while (i < count && m_leadZeros > 0) {
        out[i++] = 0.0f;
        --m_leadZeros;
    }
    if (m_gain == target) {
        // Steady: whole runs of one path.
        const float* from = (enabled ? m_wet.data() : m_dry.data()) + m_read;
        std::memcpy(out + i, from, (count - i) * sizeof(float));
        m_read += static_cast<int32_t>(count - i);
        return;
    }
    for (; i < count; ++i, ++m_read) {
        m_gain = enabled ? std::min(1.0f, m_gain + FadeStep) : std::max(0.0f, m_gain - FadeStep);
        const float wet = m_wet[static_cast<size_t>(m_read)];
        const float dry = m_dry[static_cast<size_t>(m_read)];
        out[i] = m_gain >= 1.0f ? wet : m_gain <= 0.0f ? dry : dry + m_gain * (wet - dry);
    }
}
