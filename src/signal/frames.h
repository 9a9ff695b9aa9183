// The spectral frame engine: cuts a block into overlapping frames, windows and
// transforms each one, lets the selected rule rewrite its power spectrum, resynthesises
// with the analysed phase and overlap-adds into the block, normalised by the window sums.
// In capture mode it hands the frames' power spectra to a sink instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/aligned_buffer.h"
#include "base/spectral_frame.h"
#include "rules/rule_table.h"
#include "signal/block_parameters.h"
#include "signal/power_sink.h"
#include "signal/real_fft.h"
#include "wintypes.h"

class PerceptualModel;

// Block geometry of one stream. A block holds nFrames frames at hop spacing, that is
// nBlock + nTail values, of which the first nBlock are delivered and the last nTail are
// shared with the next block.
struct BlockGeometry {
    int32_t frameSize = 0;  // N
    int32_t order = 0;      // log2 N
    int32_t hop = 0;
    int32_t overlapCount = 0;
    int32_t cbValue = 0;       // bytes per value: 2 or 4
    int32_t f = 0;             // hops that fit, after one frame, into 32768 bytes of values
    int32_t nFrames = 0;       // f + overlapCount
    int32_t nBlock = 0;        // hop * nFrames
    int32_t nTail = 0;         // N - hop
    int32_t cbOverlap = 0;     // cbValue * nTail
    int32_t windowStride = 0;  // 16384 / N
};

// E_POINTER without an output; E_INVALIDARG unless N is a power of two from 1024 to
// 16384, 1 <= hop <= N, the value width is 2 or 4 and the block holds at least one frame.
HRESULT ComputeBlockGeometry(int32_t frameSize, int32_t hop, int32_t overlapCount, int32_t cbValue,
                             BlockGeometry* geometry);

// The reset flag a rule sees: 1 on a rule change, else the first-frame flag.
int RuleResetFlag(int rule, int previousRule, int firstFrame);

// Runs rule `rule` of `table` on the frame. Indices outside 0 .. 24 and entries without
// a function (rule 0) leave the frame as it is. `keepOnlyNoise` is used by no rule.
void ApplyRule(SpectralFrame& frame, int8_t rule, int8_t previousRule, bool keepOnlyNoise,
               int firstFrame, int32_t hop, float alpha, const RuleEntry* table = RuleTable);

// Power (and, for the literal path, phase) of a packed spectrum in frame.samples, and
// the packed spectrum rebuilt from the rule's power. The fast pair never computes
// angles: the analysed Rk, Ik are still in samples at synthesis (rules do not touch
// them), and m cos(atan2(I, R)) = R m / |X|, m sin(atan2(I, R)) = I m / |X|, with
// (m, 0) where |X| = 0 as atan2(0, 0) = 0. It leaves `phase` unwritten.
void AnalyseSpectrum(SpectralFrame& frame);
void ResynthesiseSpectrum(SpectralFrame& frame);
// The same by the literal formulas: phase = atan2, R = m cos, I = m sin.
void AnalyseSpectrumLiteral(SpectralFrame& frame);
void ResynthesiseSpectrumLiteral(SpectralFrame& frame);

enum class SynthesisPath { Fast, Literal };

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

    class Analyser;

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
    std::unique_ptr<Analyser> m_analyser;  // null when the transforms run on the caller's thread
};
