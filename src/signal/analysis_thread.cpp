// The frame engine's analysis thread and its claim counter.
#include "signal/analysis_thread.h"

void AnalyseFrame(SpectralFrame& frame, const RealFft& fft, float* scratch, SynthesisPath path) {
    fft.Forward(frame.samples.data(), scratch);
    path == SynthesisPath::Literal ? AnalyseSpectrumLiteral(frame) : AnalyseSpectrum(frame);
}

FrameAnalyser::FrameAnalyser(SpectralFrame* frames, int32_t count, const RealFft* fft, int32_t n)
    : m_frames(frames),
      m_count(count),
      m_fft(fft),
      m_scratch(RealFft::ScratchLength(n), 0.0f),
      m_done(new std::atomic<uint32_t>[static_cast<std::size_t>(count)]()),
      m_thread([this] { Run(); }) {}

FrameAnalyser::~FrameAnalyser() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_bStop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void FrameAnalyser::Start(SynthesisPath path) {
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

void FrameAnalyser::WaitFor(int32_t i, float* scratch) {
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

bool FrameAnalyser::Claim(uint32_t block, int32_t* frame) {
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

void FrameAnalyser::Run() {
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
