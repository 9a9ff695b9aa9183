// The frame engine: block buffers and frame records, and the run of one block.
#include "signal/frames.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <thread>

#include "signal/analysis_thread.h"
#include "signal/window_tables.h"

FrameEngine::FrameEngine() = default;

FrameEngine::~FrameEngine() = default;

HRESULT FrameEngine::Configure(const BlockGeometry& geometry, bool captureMode, const float* noise,
                               PerceptualModel* perceptual) {
    m_bConfigured = false;
    m_analyser.reset();  // its frames go now
    BlockGeometry g;
    HRESULT hr = ComputeBlockGeometry(geometry.frameSize, geometry.hop, geometry.overlapCount,
                                      geometry.cbValue, &g);
    if (FAILED(hr)) return hr;
    if (noise == nullptr) return E_POINTER;

    const RealFft* fft = RealFft::ForOrder(g.order);
    if (fft == nullptr) return E_OUTOFMEMORY;

    const int32_t n = g.frameSize;
    const std::size_t blockLength = static_cast<std::size_t>(g.nBlock) + g.nTail;
    try {
        m_work.assign(blockLength, 0.0f);
        m_windowSum.assign(blockLength, 0.0f);
        m_workTail.assign(g.nTail, 0.0f);
        m_windowSumTail.assign(g.nTail, 0.0f);
        for (FloatBuffer* state :
             {&m_ruleState.prevPower, &m_ruleState.prevGain, &m_ruleState.prevPower2,
              &m_ruleState.prevGain2, &m_ruleState.prevSnrExcess})
            state->assign(n / 2, 0.0f);
        m_frameWindow.assign(n, 0.0f);
        m_fftScratch.assign(RealFft::ScratchLength(n), 0.0f);

        m_frames.clear();
        m_frames.resize(g.nFrames);
        for (SpectralFrame& frame : m_frames) {
            frame.size = n;
            frame.order = g.order;
            frame.samples.assign(n, 0.0f);
            frame.power.assign(n / 2 + 1, 0.0f);
            frame.phase.assign(n / 2, 0.0f);
            frame.noise = noise;
            frame.prevPower = m_ruleState.prevPower.data();
            frame.prevGain = m_ruleState.prevGain.data();
            frame.prevPower2 = m_ruleState.prevPower2.data();
            frame.prevGain2 = m_ruleState.prevGain2.data();
            frame.prevSnrExcess = m_ruleState.prevSnrExcess.data();
            frame.perceptual = perceptual;
        }
    } catch (const std::bad_alloc&) {
        m_frames.clear();
        return E_OUTOFMEMORY;
    }

    // Capture mode keeps the transforms on the caller's thread. Without a thread of its
    // own the engine still works, one frame after the other.
    const bool thread = m_bThreadChosen ? m_bThreadWanted : std::thread::hardware_concurrency() > 1;
    if (thread && !captureMode) {
        try {
            m_analyser = std::make_unique<FrameAnalyser>(m_frames.data(), g.nFrames, fft, n);
        } catch (const std::exception&) {
            m_analyser.reset();
        }
    }

    m_geometry = g;
    m_fft = fft;
    m_bCaptureMode = captureMode;
    m_windowStride = g.windowStride;
    m_frameWindowOf = nullptr;  // new frame size: gather the window again
    m_bConfigured = true;
    return S_OK;
}

void FrameEngine::SelectWindow(int windowType) {
    const float* table = WindowTableFor(windowType);
    // An unknown type keeps the previous block's window; before any block, the default.
    if (table == nullptr)
        table =
            m_window != nullptr ? m_window : WindowTableFor(static_cast<int>(DefaultWindowType));
    m_window = table;
    if (m_frameWindowOf == table) return;
    const int32_t n = m_geometry.frameSize;
    const int32_t half = n / 2;
    for (int32_t d = 0; d < half; ++d) {
        m_frameWindow[d] = table[d * m_windowStride];
        m_frameWindow[n - 1 - d] = table[d * m_windowStride];
    }
    m_frameWindowOf = table;
}

void FrameEngine::CaptureFrames(PowerSink& capture) {
    const int32_t n = m_geometry.frameSize;
    const float* w = m_frameWindow.data();
    for (int32_t i = 0; i < m_geometry.nFrames; ++i) {
        const float* in = m_work.data() + static_cast<std::size_t>(i) * m_geometry.hop;
        // Digital silence is not noise: such frames are neither added nor counted.
        if (std::all_of(in, in + n, [](float v) { return v == 0.0f; })) continue;
        SpectralFrame& frame = m_frames[i];
        float* s = frame.samples.data();
        CutFrame(in, w, s, n);
        m_fft->Forward(s, m_fftScratch.data());
        AnalyseSpectrum(frame);
        capture.Accumulate(frame.power.data(), n / 2);
    }
}

void FrameEngine::ProcessFrame(SpectralFrame& frame, int32_t start,
                               const BlockParameters& parameters, int firstFrame) {
    const int32_t n = m_geometry.frameSize;
    float* s = frame.samples.data();
    const bool literal = m_path == SynthesisPath::Literal;

    // The frame arrives analysed. The 100-band layouts do not fit 1024-value frames: those rules
    // pass the frame.
    if (!(n == 1024 && IsHundredBandRule(parameters.rule)))
        ApplyRule(frame, parameters.rule, m_previousRule, firstFrame, m_geometry.hop,
                  parameters.alpha, m_rules);
    literal ? ResynthesiseSpectrumLiteral(frame) : ResynthesiseSpectrum(frame);
    m_fft->Inverse(s, m_fftScratch.data());

    // Overlap-add. Beyond the shared part no earlier frame of the block has written,
    // and what lies there are input values: assign.
    const float* w = m_frameWindow.data();
    float* acc = m_work.data() + start;
    float* sum = m_windowSum.data() + start;
    const int32_t shared = m_geometry.nTail;
    AccumulateFrame(s, w, acc, sum, shared);
    std::memcpy(acc + shared, s + shared, sizeof(float) * (n - shared));
    std::memcpy(sum + shared, w + shared, sizeof(float) * (n - shared));
    m_previousRule = parameters.rule;
}

void FrameEngine::ProcessBlock(const BlockParameters& parameters, PowerSink& capture,
                               bool firstBlock) {
    if (!m_bConfigured) return;
    SelectWindow(parameters.windowType);
    const BlockGeometry& g = m_geometry;
    const int32_t n = g.frameSize;

    if (m_bCaptureMode) {
        CaptureFrames(capture);
        return;
    }

    // Every frame is cut (and windowed) before the accumulator overwrites the block.
    const float* w = m_frameWindow.data();
    for (int32_t i = 0; i < g.nFrames; ++i) {
        const float* in = m_work.data() + static_cast<std::size_t>(i) * g.hop;
        CutFrame(in, w, m_frames[i].samples.data(), n);
    }
    FrameAnalyser* analyser = m_analyser.get();
    if (analyser) analyser->Start(m_path);
    std::memcpy(m_work.data(), m_workTail.data(), sizeof(float) * g.nTail);
    std::memcpy(m_windowSum.data(), m_windowSumTail.data(), sizeof(float) * g.nTail);

    for (int32_t i = 0; i < g.nFrames; ++i) {
        SpectralFrame& frame = m_frames[i];
        if (analyser)
            analyser->WaitFor(i, m_fftScratch.data());
        else
            AnalyseFrame(frame, *m_fft, m_fftScratch.data(), m_path);
        ProcessFrame(frame, i * g.hop, parameters, firstBlock && i == 0 ? 1 : 0);
    }

    // Each output value is the window-weighted mean of the frames over it; the inverse
    // transform left a factor N in every frame.
    const float nf = static_cast<float>(n);
    float* out = m_work.data();
    const float* sum = m_windowSum.data();
    NormaliseByWindowSums(out, sum, nf, g.nBlock);

    std::memcpy(m_workTail.data(), m_work.data() + g.nBlock, sizeof(float) * g.nTail);
    std::memcpy(m_windowSumTail.data(), m_windowSum.data() + g.nBlock, sizeof(float) * g.nTail);
}
