// The frame engine's second thread, which analyses a block's cut frames (forward
// transform, power) ahead of their rules, and the analysis of one frame that either
// thread runs.
#pragma once

#include <atomic>
#include <cfenv>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "base/aligned_buffer.h"
#include "base/spectral_frame.h"
#include "signal/real_fft.h"
#include "signal/spectrum_loops.h"

// Forward transform of a cut frame, then its power (and phase on the literal path).
// `scratch` holds RealFft::ScratchLength(N) floats.
void AnalyseFrame(SpectralFrame& frame, const RealFft& fft, float* scratch, SynthesisPath path);

// Both threads take the frames of a block to analyse in order, one at a time, from a
// shared counter: the streaming thread runs the rules frame by frame and analyses a frame
// itself whenever nobody has taken it yet, so it never waits for a thread that is not
// running, and waits only for a frame that the other is analysing. One per stream (frame
// size and count): the engine makes a new one at each Configure. Start and WaitFor are
// the streaming thread's; the frames are touched by this thread only between a Start and
// the WaitFor of the block's last frame.
class FrameAnalyser {
public:
    // `frames` (count of them) and `fft` outlive the thread; n is the frame size.
    FrameAnalyser(SpectralFrame* frames, int32_t count, const RealFft* fft, int32_t n);
    ~FrameAnalyser();  // stops and joins the thread

    FrameAnalyser(const FrameAnalyser&) = delete;
    FrameAnalyser& operator=(const FrameAnalyser&) = delete;

    // Opens a block whose frames are cut. The block runs on the path given and in the
    // caller's floating-point environment.
    void Start(SynthesisPath path);

    // Returns once frame i of the block is analysed, by either thread; the caller's
    // `scratch` serves the frames it analyses itself.
    void WaitFor(int32_t i, float* scratch);

private:
    // The next frame of block `block` that nobody has taken; false when there is none.
    bool Claim(uint32_t block, int32_t* frame);
    void Run();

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
