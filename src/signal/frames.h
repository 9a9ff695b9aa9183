// The spectral frame engine: cuts a block into overlapping frames, windows and
// transforms each one, lets the selected rule rewrite its power spectrum, resynthesises
// with the analysed phase and overlap-adds into the block, normalised by the window sums.
// In capture mode it hands the frames' power spectra to a sink instead. Its parts have
// units of their own: block_geometry (the cut), spectrum_loops (the per-bin loops),
// analysis_thread (the second thread) and, in rules/, the rule table's dispatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/aligned_buffer.h"
#include "base/spectral_frame.h"
#include "rules/rule_table.h"
#include "signal/block_geometry.h"
#include "signal/block_parameters.h"
#include "signal/power_sink.h"
#include "signal/real_fft.h"
#include "signal/spectrum_loops.h"
#include "wintypes.h"

class FrameAnalyser;
class PerceptualModel;

// One per filter. Not thread-safe: the filter calls it on the streaming thread under its
// settings lock, and Configure at stream start while no block runs.
//
// Where the machine has a second processor, the forward transforms of a block's frames run
// on a thread of the engine's own, ahead of the frames' rules: until its rule runs a frame
// depends on nothing else, and it goes through the same code on either thread, so the
// output is the same bit for bit. ProcessBlock returns only when that thread has finished
// with the block.
class FrameEngine {
public:
    FrameEngine();
    ~FrameEngine();
    FrameEngine(const FrameEngine&) = delete;
    FrameEngine& operator=(const FrameEngine&) = delete;

    // Stream start. Reads frameSize, hop, overlapCount and cbValue of `geometry` and
    // derives the rest again. Sizes the block buffers, zeroes the tails and the rule
    // state, builds the frame records (noise = the noise print's scaled spectrum, 8192
    // values, kept in place by its owner; perceptual = the filter's model). E_INVALIDARG
    // for a geometry that ComputeBlockGeometry would refuse, E_POINTER without noise,
    // E_OUTOFMEMORY when a buffer or the transform cannot be had; after a failure
    // ProcessBlock does nothing until a Configure succeeds. The noise print's Reset and
    // the perceptual model's Setup are the caller's.
    HRESULT Configure(const BlockGeometry& geometry, bool captureMode, const float* noise,
                      PerceptualModel* perceptual);

    // One block: Work() holds its nBlock + nTail values; on return (normal mode) its first
    // nBlock values are the output. In capture mode hands the power of each non-silent
    // frame to `capture`, runs no rule and leaves Work() as it was.
    void ProcessBlock(const BlockParameters& parameters, PowerSink& capture, bool firstBlock);

    // The rule the last frame ran with (0 before any, kept across Configure); a frame
    // whose rule differs from it starts that rule afresh. Tests set it to run a rule as
    // if it had run before.
    int8_t PreviousRule() const { return m_previousRule; }
    void SetPreviousRule(int8_t rule) { m_previousRule = rule; }

    bool Configured() const { return m_bConfigured; }
    bool CaptureMode() const { return m_bCaptureMode; }
    const BlockGeometry& Geometry() const { return m_geometry; }
    float* Work() { return m_work.data(); }
    std::size_t WorkLength() const { return m_work.size(); }
    // The rule state handed to the perceptual model's Setup.
    float* PrevPower() { return m_ruleState.prevPower.data(); }
    float* PrevGain() { return m_ruleState.prevGain.data(); }
    // The half-window table of the last block; null before the first block.
    const float* Window() const { return m_window; }
    const std::vector<SpectralFrame>& Frames() const { return m_frames; }

    // The literal path computes phases with atan2 and rebuilds with cos and sin; it
    // serves as the reference for the fast one.
    void SetSynthesisPath(SynthesisPath path) { m_path = path; }
    // Replaces the dispatch table (25 entries, kept alive by the caller); for tests.
    void UseRuleTable(const RuleEntry* table) { m_rules = table; }
    // Whether the forward transforms run on the engine's second thread, from the next
    // Configure on; by default they do where the machine has more than one processor.
    void UseAnalysisThread(bool use) {
        m_bThreadChosen = true;
        m_bThreadWanted = use;
    }
    bool AnalysisThread() const { return m_analyser != nullptr; }

private:
    struct RuleState {
        FloatBuffer prevPower;
        FloatBuffer prevGain;
        FloatBuffer prevPower2;
        FloatBuffer prevGain2;
        FloatBuffer prevSnrExcess;
    };

    void SelectWindow(int windowType);
    void CaptureFrames(PowerSink& capture);
    void ProcessFrame(SpectralFrame& frame, int32_t start, const BlockParameters& parameters,
                      int firstFrame);

    BlockGeometry m_geometry;
    bool m_bConfigured = false;
    bool m_bCaptureMode = false;
    const RealFft* m_fft = nullptr;

    FloatBuffer m_work;           // block values, then the overlap-add accumulator
    FloatBuffer m_windowSum;      // analysis-window sum at each position
    FloatBuffer m_workTail;       // accumulator of the last nTail positions, for the next block
    FloatBuffer m_windowSumTail;  // window sums of the same positions
    std::vector<SpectralFrame> m_frames;
    RuleState m_ruleState;

    const float* m_window = nullptr;         // half-window table in use
    int32_t m_windowStride = 0;              // 16384 / N
    const float* m_frameWindowOf = nullptr;  // table that m_frameWindow was read from
    FloatBuffer m_frameWindow;               // w(0 .. N-1) gathered from m_window, contiguous
    FloatBuffer m_fftScratch;                // RealFft::ScratchLength(N)

    int8_t m_previousRule = 0;
    SynthesisPath m_path = SynthesisPath::Fast;
    const RuleEntry* m_rules = RuleTable;

    bool m_bThreadChosen = false;
    bool m_bThreadWanted = false;
    std::unique_ptr<FrameAnalyser>
        m_analyser;  // null when the transforms run on the caller's thread
};
