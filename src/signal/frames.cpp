#include "signal/frames.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

#include "base/cpu_dispatch.h"
#include "signal/window_tables.h"

namespace {

// Bytes of values that a block delivers, before the frame's own length is taken off.
constexpr int32_t BlockBytes = 32768;

}  // namespace

HRESULT ComputeBlockGeometry(int32_t frameSize, int32_t hop, int32_t overlapCount, int32_t cbValue,
                             BlockGeometry* geometry) {
    if (geometry == nullptr) return E_POINTER;
    const int order = FrameOrder(frameSize);
    // The overlap count is a byte in the settings; a wider one would overflow the block.
    if (order < 0 || hop < 1 || hop > frameSize || (cbValue != 2 && cbValue != 4) ||
        overlapCount < 1 || overlapCount > INT8_MAX)
        return E_INVALIDARG;
    BlockGeometry g;
    g.frameSize = frameSize;
    g.order = order;
    g.hop = hop;
    g.overlapCount = overlapCount;
    g.cbValue = cbValue;
    g.f = (BlockBytes / cbValue - frameSize) / hop;  // truncates toward zero, may be < 0
    g.nFrames = g.f + overlapCount;
    if (g.nFrames < 1) return E_INVALIDARG;
    g.nBlock = hop * g.nFrames;
    g.nTail = frameSize - hop;
    g.cbOverlap = cbValue * g.nTail;
    g.windowStride = WindowSpan / frameSize;
    *geometry = g;
    return S_OK;
}

int RuleResetFlag(int rule, int previousRule, int firstFrame) {
    return rule != previousRule ? 1 : firstFrame;
}

void ApplyRule(SpectralFrame& frame, int8_t rule, int8_t previousRule, bool /*keepOnlyNoise*/,
               int firstFrame, int32_t hop, float alpha, const RuleEntry* table) {
    const int reset = RuleResetFlag(rule, previousRule, firstFrame);
    if (rule < 0 || rule >= RuleCount || table == nullptr) return;
    const RuleEntry& entry = table[rule];
    if (entry.apply == nullptr) return;
    const RuleContext context{reset != 0, hop, alpha, entry.bands, entry.law, entry.variant};
    entry.apply(frame, context);
}

namespace {

// The per-bin loops beside the FFT, in a baseline and an AVX2 copy (base/cpu_dispatch.h).
ZR_KERNEL_BODY void AnalyseLoop(SpectralFrame& frame) {
    const int32_t n = frame.size;
    const int32_t half = n / 2;
    const float* s = frame.samples.data();
    float* power = frame.power.data();
    power[0] = s[0] * s[0];
    for (int32_t k = 1; k < half; ++k) {
        const float r = s[2 * k - 1];
        const float i = s[2 * k];
        power[k] = r * r + i * i;
    }
    power[half] = s[n - 1] * s[n - 1];
}

ZR_KERNEL_BODY void ResynthesiseLoop(SpectralFrame& frame) {
    const int32_t n = frame.size;
    const int32_t half = n / 2;
    float* s = frame.samples.data();
    const float* power = frame.power.data();
    // DC and Nyquist: the rule's magnitude with the analysed sign.
    for (const int32_t pos : {0, n - 1}) {
        const float x = s[pos];
        const float p = x * x;
        const float q = power[pos == 0 ? 0 : half];
        s[pos] = p > 0.0f ? x * std::sqrt(q / p) : std::copysign(std::sqrt(q), x);
    }
    // Branch-free so that the loop vectorises: where |X| = 0 the divisor is 1 and g is m.
    for (int32_t k = 1; k < half; ++k) {
        const float r = s[2 * k - 1];
        const float i = s[2 * k];
        const float p = r * r + i * i;
        const float q = power[k];
        const bool nonzero = p > 0.0f;
        const float g = std::sqrt(q / (nonzero ? p : 1.0f));
        s[2 * k - 1] = nonzero ? r * g : g;
        s[2 * k] = nonzero ? i * g : 0.0f;
    }
}

// A frame cut from the block: s = x w.
ZR_KERNEL_BODY void CutLoop(const float* __restrict in, const float* __restrict w,
                            float* __restrict s, int32_t n) {
    for (int32_t d = 0; d < n; ++d) s[d] = in[d] * w[d];
}

// The part of a frame that earlier frames of the block overlap, added to the block.
ZR_KERNEL_BODY void AccumulateLoop(const float* __restrict s, const float* __restrict w,
                                   float* __restrict acc, float* __restrict sum, int32_t count) {
    for (int32_t c = 0; c < count; ++c) {
        acc[c] += s[c];
        sum[c] += w[c];
    }
}

// Each output value divided by N times its window sum.
ZR_KERNEL_BODY void NormaliseLoop(float* __restrict out, const float* __restrict sum, float nf,
                                  int32_t count) {
    for (int32_t j = 0; j < count; ++j) out[j] = out[j] / (nf * sum[j]);
}

struct SpectrumKernels {
    void (*analyse)(SpectralFrame& frame);
    void (*resynthesise)(SpectralFrame& frame);
    void (*cut)(const float* in, const float* w, float* s, int32_t n);
    void (*accumulate)(const float* s, const float* w, float* acc, float* sum, int32_t count);
    void (*normalise)(float* out, const float* sum, float nf, int32_t count);
};

constexpr SpectrumKernels BaselineSpectrum{
    KernelCopies<AnalyseLoop>::Baseline, KernelCopies<ResynthesiseLoop>::Baseline,
    KernelCopies<CutLoop>::Baseline, KernelCopies<AccumulateLoop>::Baseline,
    KernelCopies<NormaliseLoop>::Baseline};
constexpr SpectrumKernels Avx2Spectrum{
    KernelCopies<AnalyseLoop>::Avx2, KernelCopies<ResynthesiseLoop>::Avx2,
    KernelCopies<CutLoop>::Avx2, KernelCopies<AccumulateLoop>::Avx2,
    KernelCopies<NormaliseLoop>::Avx2};
constexpr SpectrumKernels Avx512Spectrum{
    KernelCopies<AnalyseLoop>::Avx512, KernelCopies<ResynthesiseLoop>::Avx512,
    KernelCopies<CutLoop>::Avx512, KernelCopies<AccumulateLoop>::Avx512,
    KernelCopies<NormaliseLoop>::Avx512};
constinit KernelFamily<SpectrumKernels> SpectrumLoops(BaselineSpectrum, Avx2Spectrum,
                                                      Avx512Spectrum);

}  // namespace

void AnalyseSpectrum(SpectralFrame& frame) { SpectrumLoops.Active().analyse(frame); }

void ResynthesiseSpectrum(SpectralFrame& frame) { SpectrumLoops.Active().resynthesise(frame); }

void AnalyseSpectrumLiteral(SpectralFrame& frame) {
    const int32_t n = frame.size;
    const int32_t half = n / 2;
    const float* s = frame.samples.data();
    float* power = frame.power.data();
    float* phase = frame.phase.data();
    power[0] = s[0] * s[0];
    for (int32_t k = 1; k < half; ++k) {
        const float r = s[2 * k - 1];
        const float i = s[2 * k];
        power[k] = r * r + i * i;
        phase[k] = std::atan2(i, r);
    }
    power[half] = s[n - 1] * s[n - 1];
}

void ResynthesiseSpectrumLiteral(SpectralFrame& frame) {
    const int32_t n = frame.size;
    const int32_t half = n / 2;
    float* s = frame.samples.data();
    const float* power = frame.power.data();
    const float* phase = frame.phase.data();
    s[0] = std::copysign(std::sqrt(power[0]), s[0]);
    for (int32_t k = 1; k < half; ++k) {
        const float m = std::sqrt(power[k]);
        s[2 * k - 1] = m * std::cos(phase[k]);
        s[2 * k] = m * std::sin(phase[k]);
    }
    s[n - 1] = std::copysign(std::sqrt(power[half]), s[n - 1]);
}

namespace {

// Forward transform of a cut frame, then its power (and phase on the literal path).
void AnalyseFrame(SpectralFrame& frame, const RealFft& fft, float* scratch, SynthesisPath path) {
    fft.Forward(frame.samples.data(), scratch);
    path == SynthesisPath::Literal ? AnalyseSpectrumLiteral(frame) : AnalyseSpectrum(frame);
}

}  // namespace

// The engine's second thread. Both threads take the frames of a block to analyse in
// order, one at a time, from a shared counter: the streaming thread runs the rules frame by
// frame and analyses a frame itself whenever nobody has taken it yet, so it never waits for
// a thread that is not running, and waits only for a frame that the other is analysing.
// One per stream (frame size and count): Configure makes a new one.
class FrameEngine::Analyser {
public:
    Analyser(SpectralFrame* frames, int32_t count, const RealFft* fft, int32_t n)
        : m_frames(frames),
          m_count(count),
          m_fft(fft),
          m_scratch(RealFft::ScratchLength(n), 0.0f),
          m_done(new std::atomic<uint32_t>[static_cast<std::size_t>(count)]()),
          m_thread([this] { Run(); }) {}

    ~Analyser() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_bStop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    Analyser(const Analyser&) = delete;
    Analyser& operator=(const Analyser&) = delete;

    // Opens a block whose frames are cut.
    void Start(SynthesisPath path) {
        if (++m_block == 0) m_block = 1;  // 0 marks a frame never analysed
        m_path = path;
        std::fegetenv(&m_environment);
        m_claim.store(uint64_t{m_block} << 32, std::memory_order_release);
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_generation = m_block;
        }
        m_wake.notify_one();
    }

    // Returns once frame i of the block is analysed, by either thread.
    void WaitFor(int32_t i, float* scratch) {
        int32_t j = 0;
        while (m_done[i].load(std::memory_order_acquire) != m_block) {
            if (Claim(m_block, &j)) {
                AnalyseFrame(m_frames[j], *m_fft, scratch, m_path);
                m_done[j].store(m_block, std::memory_order_release);
                continue;
            }
            // The other thread has frame i in hand.
            std::unique_lock<std::mutex> lock(m_lock);
            m_bWaiting = true;
            m_frameDone.wait(lock,
                             [&] { return m_done[i].load(std::memory_order_acquire) == m_block; });
            m_bWaiting = false;
        }
    }

private:
    // The next frame of block `block` that nobody has taken; false when there is none.
    bool Claim(uint32_t block, int32_t* frame) {
        uint64_t c = m_claim.load(std::memory_order_acquire);
        for (;;) {
            const auto next = static_cast<int32_t>(c & 0xffffffffu);
            if (static_cast<uint32_t>(c >> 32) != block || next >= m_count) return false;
            if (m_claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel,
                                              std::memory_order_acquire)) {
                *frame = next;
                return true;
            }
        }
    }

    void Run() {
        uint32_t seen = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [&] { return m_bStop || m_generation != seen; });
                if (m_bStop) return;
                seen = m_generation;
            }
            // A frame taken holds the block open, so the block's path and environment stay
            // as Start wrote them while this thread reads them.
            bool entered = false;
            int32_t j = 0;
            while (Claim(seen, &j)) {
                if (!entered) std::fesetenv(&m_environment);
                entered = true;
                AnalyseFrame(m_frames[j], *m_fft, m_scratch.data(), m_path);
                m_done[j].store(seen, std::memory_order_release);
                // Taken after the store: a streaming thread that found the frame unfinished
                // is waiting by now, or sees it done when it looks under the lock.
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_bWaiting) m_frameDone.notify_one();
            }
        }
    }

    SpectralFrame* const m_frames;
    const int32_t m_count;
    const RealFft* const m_fft;
    FloatBuffer m_scratch;                            // this thread's own
    std::unique_ptr<std::atomic<uint32_t>[]> m_done;  // per frame: the block it was analysed in

    uint32_t m_block = 0;  // the streaming thread's count of blocks
    SynthesisPath m_path = SynthesisPath::Fast;
    std::fenv_t m_environment{};
    std::atomic<uint64_t> m_claim{0};  // block << 32 | next frame to take

    // Sleeping and waking, under m_lock.
    std::mutex m_lock;
    std::condition_variable m_wake;       // this thread: a new block, or the end
    std::condition_variable m_frameDone;  // the streaming thread: a frame it waits for
    uint32_t m_generation = 0;            // the block this thread may take frames of
    bool m_bStop = false;
    bool m_bWaiting = false;  // the streaming thread waits on m_frameDone
    std::thread m_thread;     // last: starts once everything above exists
};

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
            m_analyser = std::make_unique<Analyser>(m_frames.data(), g.nFrames, fft, n);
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
    // An unknown type keeps the previous block's window; before any block, the default
    // Blackman-Harris.
    if (table == nullptr) table = m_window != nullptr ? m_window : BlackmanHarrisTable();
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
        SpectrumLoops.Active().cut(in, w, s, n);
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
        ApplyRule(frame, parameters.rule, m_previousRule, parameters.keepOnlyNoise, firstFrame,
                  m_geometry.hop, parameters.alpha, m_rules);
    literal ? ResynthesiseSpectrumLiteral(frame) : ResynthesiseSpectrum(frame);
    m_fft->Inverse(s, m_fftScratch.data());

    // Overlap-add. Beyond the shared part no earlier frame of the block has written,
    // and what lies there are input values: assign.
    const float* w = m_frameWindow.data();
    float* acc = m_work.data() + start;
    float* sum = m_windowSum.data() + start;
    const int32_t shared = m_geometry.nTail;
    SpectrumLoops.Active().accumulate(s, w, acc, sum, shared);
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
        SpectrumLoops.Active().cut(in, w, m_frames[i].samples.data(), n);
    }
    Analyser* analyser = m_analyser.get();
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
    SpectrumLoops.Active().normalise(out, sum, nf, g.nBlock);

    std::memcpy(m_workTail.data(), m_work.data() + g.nBlock, sizeof(float) * g.nTail);
    std::memcpy(m_windowSumTail.data(), m_windowSum.data() + g.nBlock, sizeof(float) * g.nTail);
}
