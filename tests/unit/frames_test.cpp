/*
 * Runs FrameEngine and its free functions on synthetic streams and compares the results with
 * tables, direct formulas or a second engine. The streaming tests build a BlockGeometry, configure
 * an engine with it and let RunStream feed Work(), call ProcessBlock and collect the delivered
 * values. An engine carries tails, rule state and the previous rule from block to block, so blocks
 * must be fed in stream order. Where the rule itself has to be controlled, TestTable replaces the
 * rule functions, and RecordingRule logs into the global g_calls, which has to be cleared before
 * calls are counted.
 */
#include "signal/frames.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "control/settings.h"
#include "print/noise_print.h"
#include "rules/perceptual_model.h"
#include "signal/window_tables.h"
#include "test_signals.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// Turns an overlap percentage into hop and count and then into the full geometry. A failure is
// only an EXPECT because ASSERT cannot be used in a function that returns a value, so the caller
// still gets a geometry back.
BlockGeometry Geometry(int frameSize, int percent, int cbValue = 2) {
    const OverlapGeometry o = OverlapToGeometry(percent, frameSize);
    BlockGeometry g;
    EXPECT_EQ(ComputeBlockGeometry(frameSize, o.hop, o.overlapCount, cbValue, &g), S_OK);
    return g;
}

// Sets only window and rule; alpha and the rest keep the defaults of BlockParameters. The casts
// keep out-of-range numbers such as -1 or 25 intact, which the dispatch tests rely on.
BlockParameters Parameters(int windowType, int rule) {
    BlockParameters p;
    p.windowType = static_cast<int8_t>(windowType);
    p.rule = static_cast<int8_t>(rule);
    return p;
}

// Feeds consecutive blocks of a stream through the engine as the streaming core does and
// returns the delivered values, block after block. The rule runs from the first frame on
// as if it had run before: no reset for a rule change.
std::vector<float> RunStream(FrameEngine& engine, const BlockParameters& parameters,
                             NoisePrint& print, const std::vector<float>& stream, int blocks) {
    engine.SetPreviousRule(parameters.rule);
    const BlockGeometry& g = engine.Geometry();
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
        // Blocks advance by nBlock but read nTail values more, so neighbouring inputs overlap. At
        // frame 2048 and 75 % each block reads 16384 + 1536 = 17920 values and the next one starts
        // 16384 later.
        const float* in = stream.data() + static_cast<size_t>(b) * g.nBlock;
        // Work() holds the output after a call, so the whole input, the shared tail included, is
        // copied in again for each block.
        std::copy(in, in + g.nBlock + g.nTail, engine.Work());
        // The first block still carries the start flag, so its first frame gets a reset even
        // though the previous rule matches.
        engine.ProcessBlock(parameters, print, b == 0);
        out.insert(out.end(), engine.Work(), engine.Work() + g.nBlock);
    }
    return out;
}

// The tail is needed once more after the last block: three blocks at 2048 and 75 % take 3 * 16384
// + 1536 = 50688 values.
size_t StreamLength(const BlockGeometry& g, int blocks) {
    return static_cast<size_t>(g.nBlock) * blocks + g.nTail;
}

// Records every rule call; installed through a copy of the real table.
struct RuleCall {
    // Points into the engine's own records, so it may be compared only while that engine lives.
    // The context beside it is a copy.
    const SpectralFrame* frame;
    RuleContext context;
};
// Global because a rule receives nothing but the frame and its context, which leaves no way to
// hand it a recorder. Calls pile up until a test clears the list.
std::vector<RuleCall> g_calls;
void RecordingRule(SpectralFrame& frame, const RuleContext& context) {
    g_calls.push_back({&frame, context});
}
// Scales each bin by a fixed gain in [0, 1), some bins to zero.
void GainRule(SpectralFrame& frame, const RuleContext&) {
    // Gains follow the fractional part of 0.618 k: bin 1 gets 0.618, bin 2 gets 0.236, while bins
    // 3, 10, 17 and so on get 0. The Nyquist value at index size / 2 is not touched.
    for (int k = 0; k < frame.size / 2; ++k)
        frame.power[k] *= k % 7 == 3 ? 0.0f : std::fmod(k * 0.6180339f, 1.0f);
}
// Gives every bin a power whatever the analysis found (also where |X| = 0).
void FillRule(SpectralFrame& frame, const RuleContext&) {
    for (int k = 0; k < frame.size / 2; ++k) frame.power[k] = 1e-4f * (1 + k % 5);
}

// A copy of the real table in which entries 1 and up call f. Bands, law and variant stay real, so
// the engine's skip of 100-band rules and the context it builds are tested against true values.
// Entry 0 is left alone.
struct TestTable {
    explicit TestTable(RuleFunction f) {
        std::copy(RuleTable, RuleTable + RuleCount, entries);
        for (int i = 1; i < RuleCount; ++i) entries[i].apply = f;
    }
    RuleEntry entries[RuleCount];
};

}  // namespace

// The rows are linked, which helps when adding one: f is (32768 / cb - n) / hop truncated toward
// zero, frames is f + count, block is frames * hop and tail is n - hop. For 4-byte values at 16384
// and 40 %, -8192 / 9830 truncates to 0, so there are 0 + 2 = 2 frames and 19660 values. A
// negative f is valid as long as the count lifts the frames to at least 1.
TEST(BlockGeometry, TableRows) {
    struct Row {
        int cb, n, percent, hop, count, f, frames, block, tail, cbOverlap, deliveredBytes;
    } rows[] = {
        {2, 2048, 75, 512, 4, 28, 32, 16384, 1536, 3072, 32768},
        {2, 16384, 50, 8192, 2, 0, 2, 16384, 8192, 16384, 32768},
        {2, 1024, 98, 20, 50, 768, 818, 16360, 1004, 2008, 32720},
        {2, 8192, 90, 819, 10, 10, 20, 16380, 7373, 14746, 32760},
        {4, 16384, 50, 8192, 2, -1, 1, 8192, 8192, 32768, 32768},
        {4, 16384, 40, 9830, 2, 0, 2, 19660, 6554, 26216, 78640},
        {4, 16384, 67, 5406, 4, -1, 3, 16218, 10978, 43912, 64872},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.cb << " " << r.n << " " << r.percent);
        const OverlapGeometry o = OverlapToGeometry(r.percent, r.n);
        ASSERT_EQ(o.hop, r.hop);
        ASSERT_EQ(o.overlapCount, r.count);
        BlockGeometry g;
        ASSERT_EQ(ComputeBlockGeometry(r.n, r.hop, r.count, r.cb, &g), S_OK);
        EXPECT_EQ(g.f, r.f);
        EXPECT_EQ(g.nFrames, r.frames);
        EXPECT_EQ(g.nBlock, r.block);
        EXPECT_EQ(g.nTail, r.tail);
        EXPECT_EQ(g.cbOverlap, r.cbOverlap);
        EXPECT_EQ(g.nBlock * g.cbValue, r.deliveredBytes);
        // The stride falls from 8 at frame 2048 to 1 at 16384, and order is the base-2 logarithm,
        // 11 at 2048.
        EXPECT_EQ(g.windowStride, 16384 / r.n);
        EXPECT_EQ(1 << g.order, r.n);
    }
    BlockGeometry largest;
    // Three frames of hop 5406 with a tail of 10978 make 27196 values of 4 bytes, 108784 bytes.
    // The next test uses this as the upper bound for every setting.
    ComputeBlockGeometry(16384, 5406, 4, 4, &largest);
    EXPECT_EQ((largest.nBlock + largest.nTail) * largest.cbValue, 108784);
}

TEST(BlockGeometry, EveryAllowedSettingFitsTheOutputBuffers) {
    for (int cb : {2, 4})
        for (int n = 1024; n <= 16384; n *= 2)
            for (int p = 40; p <= 98; ++p) {
                const OverlapGeometry o = OverlapToGeometry(p, n);
                BlockGeometry g;
                ASSERT_EQ(ComputeBlockGeometry(n, o.hop, o.overlapCount, cb, &g), S_OK);
                ASSERT_GE(g.nFrames, 1);
                // The limit is reached by frame 1024 at 98 %, where the hop is only 20.
                ASSERT_LE(g.nFrames, 818);
                ASSERT_LE((g.nBlock + g.nTail) * cb, 108784);
                // 4-byte values at frame 16384 fall outside the band, because so few frames fit
                // that the block size jumps with the hop: 40 % delivers 78640 bytes.
                if (cb == 2 || n < 16384) {
                    ASSERT_GE(g.nBlock * cb, 25056) << n << " " << p;
                    ASSERT_LE(g.nBlock * cb, 48168) << n << " " << p;
                }
            }
}

// Each case breaks one rule: a frame size that is no power of two or outside 1024 to 16384, a hop
// below 1 or above the frame, a value size other than 2 or 4, or a count that leaves no frame.
// With 4-byte values, frame 16384 and hop 8192, f is -1, so a count of 1 gives 0 frames.
TEST(BlockGeometry, RefusesWhatTheEngineCannotRun) {
    struct Case {
        int n, hop, count, cb;
    } cases[] = {
        {1000, 250, 4, 2}, {32768, 8192, 4, 2}, {512, 128, 4, 2},     {0, 1, 1, 2},
        {2048, 0, 4, 2},   {2048, -5, 4, 2},    {2048, 2049, 1, 2},   {2048, 512, 4, 3},
        {2048, 512, 4, 0}, {16384, 8192, 1, 4}, {16384, 8192, -3, 2},
    };
    for (const Case& c : cases) {
        BlockGeometry g;
        // A marker value: a refused call must leave the caller's geometry as it was.
        g.nBlock = 123;
        EXPECT_EQ(ComputeBlockGeometry(c.n, c.hop, c.count, c.cb, &g), E_INVALIDARG)
            << c.n << " " << c.hop << " " << c.count << " " << c.cb;
        EXPECT_EQ(g.nBlock, 123);
    }
    EXPECT_EQ(ComputeBlockGeometry(2048, 512, 4, 2, nullptr), E_POINTER);

    FrameEngine engine;
    NoisePrint print;
    // Filled by hand, without ComputeBlockGeometry, to show that Configure checks the geometry
    // itself. A size of 3000 is no power of two.
    BlockGeometry bad;
    bad.frameSize = 3000;
    bad.hop = 100;
    bad.overlapCount = 4;
    bad.cbValue = 2;
    EXPECT_EQ(engine.Configure(bad, false, print.scaledSpectrum.data(), nullptr), E_INVALIDARG);
    EXPECT_FALSE(engine.Configured());
    // The geometry is valid here, so the error comes from the missing noise spectrum. A null
    // perceptual model is accepted, as other tests show.
    EXPECT_EQ(engine.Configure(Geometry(2048, 75), false, nullptr, nullptr), E_POINTER);
    engine.ProcessBlock(Parameters(2, 3), print, true);  // unconfigured: nothing happens
    EXPECT_EQ(engine.PreviousRule(), 0);
}

// Rule 0 returns the input for every window, frame size and overlap, across block
// borders. The first N/8 values of the stream are left out: the streaming core blanks
// them, and there the window sum of the first frame alone is near zero. The rest of the
// first block's shared part lacks the frames of a previous block, so its window sums are
// small and it gets a looser bound than the steady state.
class IdentityTest : public testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(IdentityTest, RuleZeroReturnsTheInput) {
    const auto [n, percent] = GetParam();
    for (int window = 0; window <= 2; ++window) {
        SCOPED_TRACE(testing::Message() << "window " << window);
        FrameEngine engine;
        NoisePrint print;
        PerceptualModel model;
        const BlockGeometry g = Geometry(n, percent);
        ASSERT_EQ(engine.Configure(g, false, print.scaledSpectrum.data(), &model), S_OK);
        const int blocks = 3;
        const std::vector<float> x =
            OffsetNyquistStream(StreamLength(g, blocks), n + percent + window);
        const std::vector<float> y = RunStream(engine, Parameters(window, 0), print, x, blocks);
        for (size_t t = n / 8; t < y.size(); ++t) {
            // At frame 2048 and 75 % overlap, values 256 to 1535 get the loose bound and
            // everything from 1536 on the strict one, including the borders between blocks.
            const float tolerance = t < size_t(g.nTail) ? 5e-5f : 4e-6f;
            ASSERT_NEAR(y[t], x[t], tolerance) << "at " << t << " of block " << t / g.nBlock;
        }
    }
}

// 40 and 98 are the ends of the overlap range. 67 and 90 give hops that do not divide the frame,
// such as 819 for 8192, so frames do not line up with block borders in a simple pattern.
INSTANTIATE_TEST_SUITE_P(AllGeometries, IdentityTest,
                         testing::Combine(testing::Values(1024, 2048, 4096, 8192, 16384),
                                          testing::Values(40, 50, 67, 75, 90, 98)));

// The fast synthesis stays within single-precision rounding of atan2, cos and sin.
TEST(FrameEngine, FastSynthesisMatchesTheLiteralFormulas) {
    // The cases differ in what synthesis has to rebuild: an unchanged spectrum, scaled and zeroed
    // bins, new power in every bin, and new power where the input had none. In the last case there
    // is no spectrum to scale, so a path that only multiplied by a ratio would give silence.
    struct Case {
        const char* name;
        RuleFunction rule;
        bool silent;
    } cases[] = {{"identity", nullptr, false},
                 {"gain", GainRule, false},
                 {"fill", FillRule, false},
                 {"fill over silence", FillRule, true}};
    for (const Case& c : cases)
        for (int n : {1024, 2048, 16384})
            for (int window = 0; window <= 2; ++window) {
                SCOPED_TRACE(testing::Message() << c.name << " " << n << " window " << window);
                TestTable table(c.rule);
                NoisePrint print;
                const BlockGeometry g = Geometry(n, 75);
                // The first engine keeps the default synthesis path, so this comparison means
                // something only while that default is the fast one.
                FrameEngine fast, literal;
                literal.SetSynthesisPath(SynthesisPath::Literal);
                std::vector<float> outputs[2];
                FrameEngine* engines[2] = {&fast, &literal};
                const int blocks = 2;
                std::vector<float> x = OffsetNyquistStream(StreamLength(g, blocks), 99 + n);
                if (c.silent) std::fill(x.begin(), x.end(), 0.0f);
                for (int e = 0; e < 2; ++e) {
                    ASSERT_EQ(engines[e]->Configure(g, false, print.scaledSpectrum.data(), nullptr),
                              S_OK);
                    engines[e]->UseRuleTable(table.entries);
                    outputs[e] = RunStream(*engines[e], Parameters(window, 1), print, x, blocks);
                }
                float peak = 0;
                // The peak is taken from the literal output and skips the first n / 8 values,
                // where a window sum near zero could inflate it and so loosen the bound.
                for (size_t t = n / 8; t < outputs[1].size(); ++t)
                    peak = std::max(peak, std::fabs(outputs[1][t]));
                // Without this, two silent outputs would agree and the test would pass without
                // having compared anything.
                ASSERT_GT(peak, 0.0f);
                for (size_t t = n / 8; t < outputs[0].size(); ++t)
                    ASSERT_NEAR(outputs[0][t], outputs[1][t], 2e-5f * peak) << t;
            }
}

// The second thread must change no bit: frames analysed on either thread, rules with
// memory from frame to frame and across blocks, both synthesis paths, and one threaded
// engine reconfigured from stream to stream.
TEST(FrameEngine, AnalysisThreadChangesNoBit) {
    // Declared outside the loops on purpose: this one engine is configured 16 times over changing
    // paths, frame sizes and rules, so anything left over from an earlier stream would show up as
    // a difference.
    FrameEngine threaded;
    threaded.UseAnalysisThread(true);
    for (SynthesisPath path : {SynthesisPath::Fast, SynthesisPath::Literal})
        for (int n : {1024, 4096})
            for (int rule : {1, 3, 6, 19}) {
                SCOPED_TRACE(testing::Message()
                             << n << " rule " << rule
                             << (path == SynthesisPath::Fast ? " fast" : " literal"));
                const BlockGeometry g = Geometry(n, 75);
                const int blocks = 3;
                // A print captured from the stream's own noise, so the rules' gains vary.
                NoisePrint print;
                print.BeginCapture(n / 2);
                // The order matters: BeginCapture, one block through a capturing engine, then
                // Finalize, and only after that the engines that read the scaled spectrum.
                FrameEngine capture;
                ASSERT_EQ(capture.Configure(g, true, print.scaledSpectrum.data(), nullptr), S_OK);
                RunStream(capture, Parameters(2, 0), print,
                          NormalNoise(StreamLength(g, 1), 0.05f, 7), 1);
                ASSERT_TRUE(print.Finalize());
                const std::vector<float> x = NoisyTones(StreamLength(g, blocks), 44100, 11);

                FrameEngine serial;
                // Set explicitly, so the reference stays on one thread whatever the engine's
                // default is.
                serial.UseAnalysisThread(false);
                std::vector<float> outputs[2];
                FrameEngine* engines[2] = {&serial, &threaded};
                PerceptualModel models[2];
                for (int e = 0; e < 2; ++e) {
                    engines[e]->SetSynthesisPath(path);
                    ASSERT_EQ(
                        engines[e]->Configure(g, false, print.scaledSpectrum.data(), &models[e]),
                        S_OK);
                    // Setup comes after Configure because it takes the engine's state arrays. Each
                    // engine has its own model tied to its own arrays, so one run cannot influence
                    // the other.
                    models[e].Setup(44100, n / 2, engines[e]->PrevPower(), engines[e]->PrevGain());
                    outputs[e] = RunStream(*engines[e], Parameters(2, rule), print, x, blocks);
                }
                // Confirms that the two engines really ran in different modes; two serial runs
                // would match trivially.
                EXPECT_FALSE(serial.AnalysisThread());
                EXPECT_TRUE(threaded.AnalysisThread());
                ASSERT_EQ(outputs[0].size(), outputs[1].size());
                // Exact equality, with no tolerance: the thread may change when a frame is
                // analysed but not its arithmetic.
                for (size_t t = 0; t < outputs[0].size(); ++t)
                    ASSERT_EQ(outputs[0][t], outputs[1][t]) << t;
            }
}

TEST(FrameEngine, LiteralPathFillsPhasesTheFastPathLeavesThem) {
    NoisePrint print;
    const BlockGeometry g = Geometry(1024, 50);
    for (SynthesisPath path : {SynthesisPath::Fast, SynthesisPath::Literal}) {
        FrameEngine engine;
        engine.SetSynthesisPath(path);
        ASSERT_EQ(engine.Configure(g, false, print.scaledSpectrum.data(), nullptr), S_OK);
        const std::vector<float> x = OffsetNyquistStream(StreamLength(g, 1), 5);
        RunStream(engine, Parameters(2, 0), print, x, 1);
        // Configure has just run, so a non-zero phase can only come from this block.
        const FloatBuffer& phase = engine.Frames()[0].phase;
        const bool written =
            std::any_of(phase.begin(), phase.end(), [](float v) { return v != 0.0f; });
        EXPECT_EQ(written, path == SynthesisPath::Literal);
        EXPECT_EQ(phase[0], 0.0f);
    }
}

TEST(FrameEngine, ConfigureBuildsTheRecords) {
    FrameEngine engine;
    NoisePrint print;
    PerceptualModel model;
    const BlockGeometry g = Geometry(4096, 90);
    ASSERT_EQ(engine.Configure(g, false, print.scaledSpectrum.data(), &model), S_OK);
    EXPECT_EQ(engine.WorkLength(), size_t(g.nBlock + g.nTail));
    ASSERT_EQ(engine.Frames().size(), size_t(g.nFrames));
    for (const SpectralFrame& f : engine.Frames()) {
        EXPECT_EQ(f.size, 4096);
        EXPECT_EQ(f.order, 12);
        EXPECT_EQ(f.samples.size(), 4096u);
        // Power holds N/2 + 1 values, up to and including Nyquist, while phase stops at N/2.
        EXPECT_EQ(f.power.size(), 2049u);
        EXPECT_EQ(f.phase.size(), 2048u);
        EXPECT_EQ(f.noise, print.scaledSpectrum.data());
        // All records point at the same state arrays. That is how a rule's memory passes from one
        // frame to the next and across blocks; separate arrays per frame would break rules with
        // memory.
        EXPECT_EQ(f.prevPower, engine.PrevPower());
        EXPECT_EQ(f.prevGain, engine.PrevGain());
        EXPECT_EQ(f.prevPower2, engine.Frames()[0].prevPower2);
        EXPECT_EQ(f.prevSnrExcess, engine.Frames()[0].prevSnrExcess);
        EXPECT_EQ(f.perceptual, &model);
    }
    const SpectralFrame& f0 = engine.Frames()[0];
    const float* state[] = {f0.prevPower, f0.prevGain, f0.prevPower2, f0.prevGain2,
                            f0.prevSnrExcess};
    // No two of the five arrays may share storage, since a rule writing one would then overwrite
    // another.
    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b) EXPECT_NE(state[a], state[b]);
    for (const float* p : state)
        EXPECT_TRUE(std::all_of(p, p + 2048, [](float v) { return v == 0; }));
}

// A second stream starts from empty tails and zero rule state, whatever the first left.
TEST(FrameEngine, RestartForgetsTheEarlierStream) {
    NoisePrint print;
    const BlockGeometry g = Geometry(2048, 75);
    const std::vector<float> a = OffsetNyquistStream(StreamLength(g, 2), 1);
    const std::vector<float> b = OffsetNyquistStream(StreamLength(g, 2), 2);

    FrameEngine reused, fresh;
    ASSERT_EQ(reused.Configure(g, false, print.scaledSpectrum.data(), nullptr), S_OK);
    RunStream(reused, Parameters(2, 0), print, a, 2);
    // Stands for what a rule with memory would leave behind, since rule 0 is used for the stream
    // itself. The range is all N/2 = 1024 bins.
    std::fill(reused.PrevPower(), reused.PrevPower() + 1024, 5.0f);
    std::fill(reused.PrevGain(), reused.PrevGain() + 1024, 5.0f);

    // The geometry is the same as before, so Configure must clear tails and state even when no
    // size changes.
    ASSERT_EQ(reused.Configure(g, false, print.scaledSpectrum.data(), nullptr), S_OK);
    ASSERT_EQ(fresh.Configure(g, false, print.scaledSpectrum.data(), nullptr), S_OK);
    EXPECT_EQ(reused.PrevPower()[7], 0.0f);
    EXPECT_EQ(reused.PrevGain()[1023], 0.0f);
    const std::vector<float> y1 = RunStream(reused, Parameters(2, 0), print, b, 2);
    const std::vector<float> y2 = RunStream(fresh, Parameters(2, 0), print, b, 2);
    ASSERT_EQ(y1.size(), y2.size());
    for (size_t t = 0; t < y1.size(); ++t) {
        // Not-a-number never equals itself, so a pair of them has to be skipped. One on a single
        // side still reaches the comparison and fails.
        if (std::isnan(y1[t]) && std::isnan(y2[t])) continue;  // 0 / 0 at the stream start
        ASSERT_EQ(y1[t], y2[t]) << t;
    }
}

// The reset flag, the context, the number of frames per block and the skip of the
// 100-band rules, seen through a table whose rules record their calls.
TEST(FrameEngine, DispatchesEveryFrameWithItsResetFlag) {
    TestTable table(RecordingRule);
    NoisePrint print;
    FrameEngine engine;
    const BlockGeometry g = Geometry(2048, 75);
    ASSERT_EQ(engine.Configure(g, false, print.scaledSpectrum.data(), nullptr), S_OK);
    engine.UseRuleTable(table.entries);
    BlockParameters p = Parameters(2, 3);  // a new engine's previous rule is 0
    p.alpha = 0.5f;
    const std::vector<float> x = OffsetNyquistStream(StreamLength(g, 1), 3);

    struct Step {
        int rule;
        bool firstBlock;
        // Indices within one block. Only frame 0 can appear, because the later frames of a block
        // follow a frame of the same rule.
        std::vector<int> resetFrames;  // the frames whose flag must be 1
        int calls;
    } steps[] = {
        {3, true, {0}, 32},                         // first block and a rule change
        {3, false, {}, 32},                         // steady
        {5, false, {0}, 32},                        // change while streaming
        {5, true, {0}, 32},                         // first-frame flag alone
        {25, false, {}, 0},                         // outside the table: nothing runs
        {5, false, {0}, 32},                        // back from 25: a change again
        {0, false, {}, 0},                          // the identity calls nothing
        {-1, false, {}, 0},  {11, false, {0}, 32},  // 100-band rules run at 2048
    };
    // The steps share one engine and depend on their order: each sees the previous rule left by
    // the step before it.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.rule);
        g_calls.clear();
        p.rule = static_cast<int8_t>(step.rule);
        std::copy(x.begin(), x.end(), engine.Work());
        engine.ProcessBlock(p, print, step.firstBlock);
        // Rules that run nothing, such as 25, 0 and -1, are recorded as well, which is why going
        // back to 5 after 25 counts as a change.
        EXPECT_EQ(engine.PreviousRule(), step.rule);
        ASSERT_EQ(int(g_calls.size()), step.calls);
        for (int i = 0; i < step.calls; ++i) {
            const RuleContext& c = g_calls[i].context;
            const bool expected = std::find(step.resetFrames.begin(), step.resetFrames.end(), i) !=
                                  step.resetFrames.end();
            EXPECT_EQ(c.reset, expected) << "frame " << i;
            // Matching addresses show that the frames reach the rule in stream order, one call for
            // each record.
            EXPECT_EQ(g_calls[i].frame, &engine.Frames()[i]);
            EXPECT_EQ(c.hop, 512);
            EXPECT_EQ(c.alpha, 0.5f);
            // Indexing the table by the step's rule stays in range because steps with 25 or -1
            // expect no calls and never enter this loop.
            EXPECT_EQ(c.bands, RuleTable[step.rule].bands);
            EXPECT_EQ(c.law, RuleTable[step.rule].law);
            EXPECT_EQ(c.variant, RuleTable[step.rule].variant);
        }
    }
}

TEST(FrameEngine, HundredBandRulesAreSkippedAt1024) {
    TestTable table(RecordingRule);
    NoisePrint print;
    for (int rule = 0; rule < RuleCount; ++rule) {
        FrameEngine engine;
        const BlockGeometry g = Geometry(1024, 50);
        ASSERT_EQ(engine.Configure(g, false, print.scaledSpectrum.data(), nullptr), S_OK);
        engine.UseRuleTable(table.entries);
        engine.SetPreviousRule(0);
        g_calls.clear();
        std::fill(engine.Work(), engine.Work() + engine.WorkLength(), 0.25f);
        engine.ProcessBlock(Parameters(2, rule), print, true);
        // Rule 0 is the identity; the other six are the 100-band rules, which need a frame larger
        // than 1024.
        const bool skipped = rule == 0 || rule == 11 || rule == 12 || rule == 17 || rule == 18 ||
                             rule == 23 || rule == 24;
        EXPECT_EQ(g_calls.size(), skipped ? 0u : size_t(g.nFrames)) << rule;
        EXPECT_EQ(engine.PreviousRule(), rule);
    }
}

TEST(ApplyRule, ResetFlag) {
    // The flag is set by a rule change, by the first frame, or by both. The last case sets it even
    // for rule 0, where no rule will run.
    struct Case {
        int rule, previous, first, reset;
    } cases[] = {{3, 3, 0, 0}, {3, 3, 1, 1}, {3, 4, 0, 1}, {3, 4, 1, 1}, {0, 24, 0, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(RuleResetFlag(c.rule, c.previous, c.first), c.reset)
            << c.rule << " " << c.previous << " " << c.first;

    TestTable table(RecordingRule);
    // Has no buffers behind it, which is enough because RecordingRule only stores the address.
    SpectralFrame frame;
    g_calls.clear();
    // Covers both ends of the 8-bit range and the first number past the table. Each call has the
    // first-frame flag set and a changed rule, so even a due reset must not make it run.
    for (int8_t rule : {int8_t(-128), int8_t(-1), int8_t(25), int8_t(127), int8_t(0)})
        ApplyRule(frame, rule, 3, 1, 512, 0.98f, table.entries);
    EXPECT_TRUE(g_calls.empty());
    // Previous and current rule are equal, so the reset can only come from the first-frame flag.
    ApplyRule(frame, 9, 9, 1, 300, 0.7f, table.entries);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_TRUE(g_calls[0].context.reset);
    EXPECT_EQ(g_calls[0].context.hop, 300);
    EXPECT_EQ(g_calls[0].context.alpha, 0.7f);
    EXPECT_EQ(g_calls[0].context.bands, 50);
    EXPECT_EQ(g_calls[0].context.law, 1);
    EXPECT_EQ(g_calls[0].context.variant, 0);
}

// Capture sums the power of every non-silent frame into bins 0 .. N/2 - 1.
TEST(FrameEngine, CaptureAddsNonSilentFrames) {
    const int n = 2048;
    const BlockGeometry g = Geometry(n, 75);
    NoisePrint print;
    print.Reset(n / 2);
    FrameEngine engine;
    ASSERT_EQ(engine.Configure(g, true, print.scaledSpectrum.data(), nullptr), S_OK);
    BlockParameters p = Parameters(0, 3);
    // A marker: the parameters ask for rule 3, so the previous rule would become 3 if capture ran
    // the rule stage.
    engine.SetPreviousRule(1);
    // Later sums are compared with this snapshot and not with zero, so the test does not depend on
    // the values Reset leaves.
    const FloatBuffer before = print.rawSpectrum;

    // All-zero block: nothing added, nothing counted.
    std::fill(engine.Work(), engine.Work() + engine.WorkLength(), 0.0f);
    engine.ProcessBlock(p, print, true);
    EXPECT_EQ(print.frameCount, 0);
    EXPECT_EQ(print.rawSpectrum, before);

    // One value at the start of each frame: every frame counts, even where the Hanning
    // window zeroes it.
    std::fill(engine.Work(), engine.Work() + engine.WorkLength(), 0.0f);
    // A frame of 2048 at hop 512 also holds the next three pulses, but the last frame has only its
    // own, at offset 0. It counts only if silence is judged before the window is applied.
    for (int i = 0; i < g.nFrames; ++i) engine.Work()[i * g.hop] = 0.5f;
    engine.ProcessBlock(p, print, false);
    EXPECT_EQ(print.frameCount, g.nFrames);
    EXPECT_EQ(engine.PreviousRule(), 1);  // capture runs no rule

    // A stream with strong Nyquist content: the sums match a direct DFT of the windowed
    // frames for the bins below N/2, and nothing lands at or above N/2.
    print.Reset(n / 2);
    const FloatBuffer start = print.rawSpectrum;
    p.windowType = 2;
    const std::vector<float> x = OffsetNyquistStream(StreamLength(g, 1), 11);
    std::copy(x.begin(), x.end(), engine.Work());
    engine.ProcessBlock(p, print, false);
    EXPECT_EQ(print.frameCount, g.nFrames);
    EXPECT_TRUE(std::equal(x.begin(), x.end(), engine.Work()));  // input left untouched
    for (int k : {0, 1, 100, n / 2 - 1}) {
        double expected = start[k];
        for (int i = 0; i < g.nFrames; ++i) {
            std::complex<double> sum = 0;
            for (int d = 0; d < n; ++d) {
                // The product k * d is reduced modulo n before the division to keep the angle
                // small and exact: for k = 1023 and d = 2047 it becomes 1025 instead of 2094081.
                const double w = FrameWindowValue(BlackmanHarrisTable(), n, d);
                sum += x[i * g.hop + d] * w * std::polar(1.0, -2 * Pi * double(k * d % n) / n);
            }
            // std::norm is the squared magnitude, so the print sums power and not amplitude.
            expected += std::norm(sum);
        }
        EXPECT_NEAR(print.rawSpectrum[k], expected, 1e-4 * expected) << "bin " << k;
    }
    for (int k = n / 2; k < NoisePrintCapacity; ++k) ASSERT_EQ(print.rawSpectrum[k], start[k]) << k;
}

// An unknown window type keeps the previous block's table; before any block it is
// Blackman-Harris, the default. Capture sums show which window ran.
TEST(FrameEngine, WindowFallback) {
    const int n = 1024;
    const BlockGeometry g = Geometry(n, 50);
    const std::vector<float> x = OffsetNyquistStream(StreamLength(g, 1), 21);
    auto capture = [&](std::vector<int> types, const float** last) {
        // Print and engine are new on every call, so the first type in the list really is the one
        // seen before any other block. The sums cover all blocks of the list.
        NoisePrint print;
        print.Reset(n / 2);
        FrameEngine engine;
        EXPECT_EQ(engine.Configure(g, true, print.scaledSpectrum.data(), nullptr), S_OK);
        BlockParameters p = Parameters(0, 0);
        for (int t : types) {
            p.windowType = static_cast<int8_t>(t);
            std::copy(x.begin(), x.end(), engine.Work());
            engine.ProcessBlock(p, print, false);
        }
        *last = engine.Window();
        return print.rawSpectrum;
    };
    const float* w = nullptr;
    EXPECT_EQ(capture({7}, &w), capture({2}, &w));
    EXPECT_EQ(w, BlackmanHarrisTable());
    capture({-1}, &w);
    EXPECT_EQ(w, BlackmanHarrisTable());
    // Type 3 is unknown and keeps the Hanning table, so the sums must equal those of two Hanning
    // blocks. The reference list needs two entries because the sums grow with each block.
    EXPECT_EQ(capture({0, 3}, &w), capture({0, 0}, &w));
    EXPECT_EQ(w, HanningTable());
    EXPECT_EQ(capture({1, 100}, &w), capture({1, 1}, &w));
    EXPECT_EQ(w, BlackmanTable());
    // Shows that the sums do depend on the window; otherwise the equalities above would prove
    // nothing.
    EXPECT_NE(capture({0}, &w), capture({1}, &w));
}
