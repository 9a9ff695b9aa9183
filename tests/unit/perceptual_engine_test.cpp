// The perceptual rules through the frame engine: the 100-band skip at 1024, the mapping
// rebuilt on a rule change, and every rule at sample rates other than 44100 Hz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "control/settings.h"
#include "print/noise_print.h"
#include "rules/perceptual_model.h"
#include "rules/perceptual_rules.h"
#include "rules/perceptual_tables.h"
#include "signal/frames.h"
#include "test_signals.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// One filter's worth of stream state: settings, noise print, engine and model, with a
// noise print captured through the engine from a noise-only stream.
class Stream {
public:
    Stream(int32_t rate, int32_t frameSize, int32_t percent = 75) : rate_(rate) {
        const OverlapGeometry o = OverlapToGeometry(percent, frameSize);
        settings_.frameSize = frameSize;
        settings_.hop = o.hop;
        settings_.overlapCount = o.overlapCount;
        EXPECT_EQ(ComputeBlockGeometry(frameSize, o.hop, o.overlapCount, 2, &geometry_), S_OK);
        model_.Setup(rate, frameSize / 2, nullptr, nullptr);  // as the constructor

        print_.BeginCapture(frameSize / 2);
        EXPECT_EQ(engine_.Configure(geometry_, true, print_.scaledSpectrum.data(), &model_), S_OK);
        const std::vector<float> noise = NormalNoise(Length(2), 0.05f, 99);
        Feed(noise, 2);
        EXPECT_TRUE(print_.Finalize());
        Start();
    }
    // Stream start: fresh engine state and the model's per-stream parameters.
    void Start() {
        ASSERT_EQ(engine_.Configure(geometry_, false, print_.scaledSpectrum.data(), &model_), S_OK);
        model_.Setup(rate_, geometry_.frameSize / 2, engine_.PrevPower(), engine_.PrevGain());
        first_ = true;
    }
    size_t Length(int blocks) const {
        return static_cast<size_t>(geometry_.nBlock) * blocks + geometry_.nTail;
    }
    // Runs `blocks` blocks of x from its start, under the rule now set.
    std::vector<float> Feed(const std::vector<float>& x, int blocks, size_t offset = 0) {
        std::vector<float> out;
        for (int b = 0; b < blocks; ++b) {
            const float* in = x.data() + offset + static_cast<size_t>(b) * geometry_.nBlock;
            std::copy(in, in + geometry_.nBlock + geometry_.nTail, engine_.Work());
            engine_.ProcessBlock(ToBlockParameters(settings_), print_, first_);
            first_ = false;
            out.insert(out.end(), engine_.Work(), engine_.Work() + geometry_.nBlock);
        }
        return out;
    }
    void SetRule(int rule) { settings_.rule = static_cast<int8_t>(rule); }

    RestorationSettings settings_;
    BlockGeometry geometry_;
    NoisePrint print_;
    FrameEngine engine_;
    PerceptualModel model_;

private:
    int32_t rate_;
    bool first_ = true;
};

// The output from the second block on; the first block's start is the stream's blank.
double RmsDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from) {
    double sum = 0.0;
    for (size_t t = from; t < a.size(); ++t) sum += (a[t] - b[t]) * double(a[t] - b[t]);
    return std::sqrt(sum / static_cast<double>(a.size() - from));
}

}  // namespace

// The six 100-band rules give exactly rule 0's output at N = 1024 and filter at 2048.
TEST(PerceptualThroughEngine, HundredBandRulesPassAt1024AndFilterAt2048) {
    for (int32_t n : {1024, 2048}) {
        Stream stream(44100, n);
        const std::vector<float> x = NoisyTones(stream.Length(2), 44100, 5);
        stream.SetRule(0);
        stream.Start();
        const std::vector<float> identity = stream.Feed(x, 2);
        const size_t from = stream.geometry_.nBlock;
        for (int rule : {11, 12, 17, 18, 23, 24}) {
            stream.SetRule(rule);
            stream.Start();
            const std::vector<float> y = stream.Feed(x, 2);
            ASSERT_EQ(y.size(), identity.size());
            if (n == 1024) {
                for (size_t t = from; t < y.size(); ++t) {
                    ASSERT_EQ(y[t], identity[t]) << "rule " << rule << " at " << t;
                }
            } else {
                EXPECT_GT(RmsDifference(y, identity, from), 0.01) << "rule " << rule;
            }
        }
    }
}

namespace {
struct MappingSeen {
    bool reset;
    int32_t bandsBefore, bandsAfter;
    std::vector<int32_t> counts;
};
std::vector<MappingSeen> g_seen;
void WatchedPerceptualRule(SpectralFrame& frame, const RuleContext& context) {
    const int32_t before = frame.perceptual->BandCount();
    PerceptualRule(frame, context);
    const PerceptualModel& m = *frame.perceptual;
    g_seen.push_back({context.reset, before, m.BandCount(),
                      std::vector<int32_t>(m.BinCounts(), m.BinCounts() + m.BandCount())});
}
}  // namespace

// Changing from rule 7 to rule 11 at 2048 resets the first frame under rule 11, which
// rebuilds the mapping for 100 bands over the whole spectrum.
TEST(PerceptualThroughEngine, SwitchFrom7To11RebuildsTheMappingFor100Bands) {
    RuleEntry table[RuleCount];
    std::copy(RuleTable, RuleTable + RuleCount, table);
    table[7].apply = WatchedPerceptualRule;
    table[11].apply = WatchedPerceptualRule;
    Stream stream(44100, 2048);
    stream.engine_.UseRuleTable(table);
    const std::vector<float> x = NoisyTones(stream.Length(2), 44100, 8);

    g_seen.clear();
    stream.SetRule(7);
    stream.Feed(x, 1);
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen.back().bandsAfter, 25);
    const size_t firstUnder11 = g_seen.size();
    stream.SetRule(11);
    stream.Feed(x, 1, stream.geometry_.nBlock);

    ASSERT_GT(g_seen.size(), firstUnder11 + 1);
    const MappingSeen& first = g_seen[firstUnder11];
    EXPECT_TRUE(first.reset);
    EXPECT_EQ(first.bandsBefore, 25);
    EXPECT_EQ(first.bandsAfter, 100);
    ASSERT_EQ(first.counts.size(), 100u);
    EXPECT_EQ(std::accumulate(first.counts.begin(), first.counts.end(), 0), 1024);
    // The lowest 100-band bands are one bin each at 21.5 Hz per bin (25 Hz wide).
    EXPECT_EQ(first.counts[0], 1);
    for (size_t i = firstUnder11 + 1; i < g_seen.size(); ++i) {
        EXPECT_FALSE(g_seen[i].reset);
        EXPECT_EQ(g_seen[i].counts, first.counts);
    }
}

// Every perceptual rule, at common rates other than 44100 Hz and at both ends of the frame
// sizes, on one stream whose rule changes block by block (through the bin-wise rules too):
// the output stays finite. Run under the sanitizers, this also shows no access beyond the
// bins at those rates.
TEST(PerceptualThroughEngine, EveryRuleRunsCleanAtOtherRates) {
    for (int32_t rate : {8000, 22050, 48000, 96000}) {
        for (int32_t n : {2048, 16384}) {
            Stream stream(rate, n);
            const std::vector<int> rules = {7,  3,  8,  9,  10, 11, 12, 13, 14, 5, 15,
                                            16, 17, 18, 19, 20, 6,  21, 22, 23, 24};
            const int blocks = static_cast<int>(rules.size());
            const std::vector<float> x = NoisyTones(stream.Length(blocks), rate, 21);
            for (int b = 0; b < blocks; ++b) {
                stream.SetRule(rules[b]);
                const std::vector<float> y =
                    stream.Feed(x, 1, static_cast<size_t>(b) * stream.geometry_.nBlock);
                const size_t from = b == 0 ? static_cast<size_t>(n) : 0;  // stream's blank
                for (size_t t = from; t < y.size(); ++t) {
                    ASSERT_TRUE(std::isfinite(y[t]))
                        << rate << " Hz, N " << n << ", rule " << rules[b] << " at " << t;
                }
            }
        }
    }
}

// Noise reduction that a listener would hear: tones with a slow envelope over white noise,
// against a print captured from the same kind of noise. Every variant at every band count
// must bring the output closer to the clean tones than the input was.
TEST(PerceptualThroughEngine, EveryVariantAndBandCountImprovesTheSignalToNoiseRatio) {
    struct Case {
        int rule;
        double minGainDb;
    };
    // Beerends law throughout; the law only shapes the memory of the reset frame.
    const Case cases[] = {{7, 6.0},  {9, 6.0},  {11, 6.0},   // plain, 25 / 50 / 100 bands
                          {13, 6.0}, {15, 6.0}, {17, 6.0},   // EMSR
                          {19, 6.0}, {21, 5.0}, {23, 1.0}};  // Wolfe
    const int32_t rate = 44100;
    for (const Case& c : cases) {
        Stream stream(rate, 2048);
        const int blocks = 6;
        const size_t length = stream.Length(blocks);
        std::vector<float> clean(length), noisy = NormalNoise(length, 0.05f, 5);
        for (size_t t = 0; t < length; ++t) {
            const double envelope = 0.5 + 0.5 * std::sin(2 * Pi * 2.0 * t / rate);
            clean[t] = static_cast<float>(envelope * (0.3 * std::sin(2 * Pi * 440.0 * t / rate) +
                                                      0.1 * std::sin(2 * Pi * 3100.0 * t / rate)));
            noisy[t] += clean[t];
        }
        stream.SetRule(c.rule);
        const std::vector<float> out = stream.Feed(noisy, blocks);
        double signal = 0.0, before = 0.0, after = 0.0;
        for (size_t t = stream.geometry_.nBlock; t < out.size(); ++t) {  // past the blank
            signal += double(clean[t]) * clean[t];
            before += double(noisy[t] - clean[t]) * (noisy[t] - clean[t]);
            after += double(out[t] - clean[t]) * (out[t] - clean[t]);
        }
        const double gainDb = 10.0 * std::log10(before / after);
        EXPECT_GT(gainDb, c.minGainDb)
            << "rule " << c.rule << ": input SNR " << 10.0 * std::log10(signal / before) << " dB";
    }
}
