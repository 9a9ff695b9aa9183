// The streaming core driven through a graph: how input samples of any size become blocks,
// what the blocks carry, and how the stream starts, ends and stops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "filter_fixture.h"

namespace {

using Rig = FilterInGraph<CTestSink>;

class StreamingCore : public FilterTest {};

// Default geometry with 16-bit values: frame 2048, hop 512, 32 frame slots per block.
constexpr LONG BlockBytes = 512 * 32 * 2;     // delivered bytes per block
constexpr LONG TailBytes = (2048 - 512) * 2;  // bytes shared by consecutive blocks

std::vector<BYTE> Concat(const std::vector<RecordedSample>& samples) {
    std::vector<BYTE> all;
    for (const auto& s : samples) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
    return all;
}

std::vector<BYTE> Slice(const std::vector<BYTE>& v, size_t from, size_t count) {
    return std::vector<BYTE>(v.begin() + from, v.begin() + from + count);
}

// Output against input, value by value: the first `blanked` values must be zero, the
// rest within `tolerance`. Reports the first offending position.
template <class T>
void ExpectIdentity(const std::vector<BYTE>& inBytes, const std::vector<BYTE>& outBytes,
                    size_t blanked, double tolerance) {
    ASSERT_EQ(outBytes.size(), inBytes.size());
    const auto in = FromBytes<T>(inBytes);
    const auto out = FromBytes<T>(outBytes);
    for (size_t i = 0; i < out.size(); ++i) {
        if (i < blanked) {
            ASSERT_EQ(out[i], T(0)) << "at value " << i;
        } else {
            ASSERT_LE(std::fabs(double(out[i]) - double(in[i])), tolerance) << "at value " << i;
        }
    }
}

// Deliveries made once `received` bytes have arrived, with no sample ever short: block k
// goes out when its last tail byte is in and more input waits.
int RegularDeliveries(long long received) {
    int k = 0;
    while ((k + 1) * (long long)BlockBytes + TailBytes < received) ++k;
    return k;
}

struct AssemblyCase {
    const char* name;
    std::vector<LONG> sizes;
};

// Sample sizes against block borders, with the end of stream flushing what is held.
// Capture mode passes the bytes through untouched, so the output must be the input;
// normal mode with rule 0 must give it back within a unit, after the blanked start.
TEST_F(StreamingCore, SamplesOfAnySizeBecomeBlocksAndEveryByteComesOutOnce) {
    const std::vector<AssemblyCase> cases = {
        {"4096-byte samples", std::vector<LONG>(17, 4096)},
        {"a sample filling block and tail exactly", {BlockBytes + TailBytes, 100}},
        {"one sample of several blocks", {4 * BlockBytes + TailBytes + 5000}},
        {"stream ending on a full block and tail", {BlockBytes + TailBytes}},
        {"stream ending inside the tail", {BlockBytes + 1000}},
        {"stream ending on the block border", {BlockBytes}},
        {"empty samples, no reference length", {0, 4096, 0, 0, 4096}},
        {"odd byte counts", {1, BlockBytes + 1, TailBytes - 1, 2}},
    };
    for (const auto& c : cases) {
        for (bool capture : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (capture ? ", capture" : ", normal"));
            StreamConfig config;
            config.capture = capture;
            Rig rig(config);
            ASSERT_TRUE(rig.connected);
            ASSERT_EQ(rig.Start(), S_OK);

            long long total = 0;
            for (LONG n : c.sizes) total += n;
            const auto input = ToBytes(ToPcm16(TonesAndNoise(size_t(total + 1) / 2)));
            long long sent = 0;
            for (LONG n : c.sizes) {
                ASSERT_EQ(rig.Send(Slice(input, size_t(sent), size_t(n))), S_OK);
                sent += n;
                ASSERT_EQ(int(rig.sink->Samples().size()), RegularDeliveries(sent))
                    << "after " << sent;
            }
            const int regular = RegularDeliveries(total);
            ASSERT_EQ(rig.EndOfStream(), S_OK);
            EXPECT_EQ(rig.sink->EndOfStreamCount(), 1);

            const auto samples = rig.sink->Samples();
            std::vector<LONG> lengths(size_t(regular), BlockBytes);
            const long long held = total - regular * (long long)BlockBytes;
            if (held > BlockBytes) {
                lengths.push_back(BlockBytes);
                lengths.push_back(LONG(held - BlockBytes));
            } else if (held > 0) {
                lengths.push_back(LONG(held));
            }
            std::vector<LONG> got;
            for (const auto& s : samples) got.push_back(s.length);
            EXPECT_EQ(got, lengths);

            const auto output = Concat(samples);
            const auto expected = Slice(input, 0, size_t(total));
            if (capture) {
                EXPECT_EQ(output, expected);
            } else if (total % 2 == 0) {
                ExpectIdentity<int16_t>(expected, output, 2048 / 8, 1.0);
            } else {
                EXPECT_EQ(output.size(), expected.size());
            }
        }
    }
}

// The worked example of 4096-byte samples: the first block leaves during the ninth
// sample, and the second opens with the first one's last 3072 bytes, then the ninth
// sample's remaining 1024.
TEST_F(StreamingCore, SecondBlockOpensWithTheTailOfTheFirst) {
    StreamConfig config;
    config.capture = true;
    Rig rig(config);
    ASSERT_TRUE(rig.connected);
    ASSERT_EQ(rig.Start(), S_OK);
    const auto input = ToBytes(ToPcm16(TonesAndNoise(17 * 2048)));
    for (int i = 0; i < 17; ++i) ASSERT_EQ(rig.Send(Slice(input, size_t(i) * 4096, 4096)), S_OK);
    const auto samples = rig.sink->Samples();
    ASSERT_EQ(samples.size(), 2u);
    ASSERT_EQ(samples[0].length, 32768);
    EXPECT_EQ(samples[0].bytes, Slice(input, 0, 32768));
    const auto& second = samples[1].bytes;
    EXPECT_EQ(Slice(second, 0, 3072), Slice(input, 32768, 3072));
    EXPECT_EQ(Slice(second, 3072, 1024), Slice(input, 8 * 4096 + 3072, 1024));
}

struct PatternCase {
    const char* name;
    bool floatFormat;
    int32_t frameSize;
    int8_t overlap;
    int minValues, maxValues;  // sample sizes, in values
    int zeroEvery;             // every n-th sample empty; 0 for none
};

// Whole streams of random sample sizes: the output has the input's length and, with
// rule 0, equals it within rounding outside the blanked first eighth of a frame.
TEST_F(StreamingCore, RandomSampleSizesGiveTheInputBack) {
    const std::vector<PatternCase> cases = {
        {"16-bit, default geometry, small samples", false, 2048, 75, 1, 700, 0},
        {"16-bit, default geometry, large samples", false, 2048, 75, 5000, 60000, 0},
        {"16-bit, 1024 at 98 %, mixed with empty", false, 1024, 98, 1, 20000, 5},
        {"16-bit, 16384 at 50 %", false, 16384, 50, 100, 30000, 0},
        {"16-bit, 8192 at 90 %", false, 8192, 90, 1, 9000, 7},
        {"float, 16384 at 67 %", true, 16384, 67, 200, 40000, 0},
        {"float, 16384 at 40 %", true, 16384, 40, 1, 3000, 4},
        {"float, 2048 at 50 %", true, 2048, 50, 1, 12000, 0},
        {"float, 16384 at 98 %: tail longer than the block", true, 16384, 98, 1, 30000, 3},
    };
    std::mt19937 rng(20261213);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamConfig config;
        config.floatFormat = c.floatFormat;
        config.frameSize = c.frameSize;
        config.overlap = c.overlap;
        Rig rig(config);
        ASSERT_TRUE(rig.connected);
        ASSERT_EQ(rig.Start(), S_OK);

        const size_t valueBytes = c.floatFormat ? 4 : 2;
        const size_t values = 180000;
        const auto signal = TonesAndNoise(values, 0.6f, uint32_t(c.frameSize + c.overlap));
        const auto input = c.floatFormat ? ToBytes(signal) : ToBytes(ToPcm16(signal));
        std::uniform_int_distribution<int> size(c.minValues, c.maxValues);
        size_t at = 0;
        for (int i = 0; at < values; ++i) {
            size_t n = (c.zeroEvery && i % c.zeroEvery == 0) ? 0 : size_t(size(rng));
            n = std::min(n, values - at);
            ASSERT_EQ(rig.Send(Slice(input, at * valueBytes, n * valueBytes)), S_OK);
            at += n;
        }
        ASSERT_EQ(rig.EndOfStream(), S_OK);
        const auto output = Concat(rig.sink->Samples());
        if (c.floatFormat)
            ExpectIdentity<float>(input, output, size_t(c.frameSize / 8), 1e-5);
        else
            ExpectIdentity<int16_t>(input, output, size_t(c.frameSize / 8), 1.0);
    }
}

// Keep only noise with rule 0 outputs the input minus its own resynthesis.
TEST_F(StreamingCore, KeepOnlyNoiseWithRuleZeroIsNearSilence) {
    for (bool floatFormat : {false, true}) {
        SCOPED_TRACE(floatFormat ? "float" : "16-bit");
        StreamConfig config;
        config.floatFormat = floatFormat;
        config.keepOnlyNoise = true;
        Rig rig(config);
        ASSERT_TRUE(rig.connected);
        ASSERT_EQ(rig.Start(), S_OK);
        const auto signal = TonesAndNoise(100000, 0.9f);
        const auto input = floatFormat ? ToBytes(signal) : ToBytes(ToPcm16(signal));
        for (size_t at = 0; at < input.size(); at += 4096)
            ASSERT_EQ(rig.Send(Slice(input, at, std::min<size_t>(4096, input.size() - at))), S_OK);
        ASSERT_EQ(rig.EndOfStream(), S_OK);
        const auto output = Concat(rig.sink->Samples());
        ASSERT_EQ(output.size(), input.size());
        double peak = 0;
        if (floatFormat)
            for (float v : FromBytes<float>(output)) peak = std::max(peak, std::fabs(double(v)));
        else
            for (int16_t v : FromBytes<int16_t>(output))
                peak = std::max(peak, std::fabs(double(v)));
        EXPECT_LE(peak, floatFormat ? 1e-5 : 1.0);
    }
}

// The first block carries the widened time range of the discontinuity samples that
// opened the stream and the discontinuity flag; later blocks carry the times of the
// input sample during which they were opened. A sync point in the input marks the next
// regular delivery.
TEST_F(StreamingCore, TimeStampsAndFlags) {
    Rig rig(StreamConfig{});
    ASSERT_TRUE(rig.connected);
    ASSERT_EQ(rig.Start(), S_OK);
    const auto input = ToBytes(ToPcm16(TonesAndNoise(25 * 2048)));
    auto sampleAt = [&](int i) {
        TestSample s;
        s.bytes = Slice(input, size_t(i) * 4096, 4096);
        s.start = 1000000 + i * 10000;
        s.stop = *s.start + 10000;
        return s;
    };
    TestSample first = sampleAt(0);
    first.discontinuity = true;
    first.mediaStart = 100;
    first.mediaStop = 200;
    ASSERT_EQ(rig.Send(first), S_OK);
    TestSample second = sampleAt(1);  // still before the first delivery: widens the range
    second.discontinuity = true;
    second.start = 500000;
    second.stop = 2000000;
    ASSERT_EQ(rig.Send(second), S_OK);
    for (int i = 2; i < 25; ++i) {
        TestSample s = sampleAt(i);
        s.sync = i == 3 || i == 10;
        ASSERT_EQ(rig.Send(s), S_OK);
    }
    const auto samples = rig.sink->Samples();
    ASSERT_EQ(samples.size(), 3u);

    // The recorded range starts at 0, so a positive first start becomes 0.
    EXPECT_TRUE(samples[0].discontinuity);
    EXPECT_EQ(samples[0].timeResult, S_OK);
    EXPECT_EQ(samples[0].start, 0);
    EXPECT_EQ(samples[0].stop, 2000000);
    EXPECT_EQ(samples[0].mediaTimeResult, S_OK);
    EXPECT_EQ(samples[0].mediaStart, 0);
    EXPECT_EQ(samples[0].mediaStop, 200);
    EXPECT_TRUE(samples[0].sync);

    // Opened during the ninth and the seventeenth samples.
    const TestSample ninth = sampleAt(8), seventeenth = sampleAt(16);
    EXPECT_FALSE(samples[1].discontinuity);
    EXPECT_EQ(samples[1].start, *ninth.start);
    EXPECT_EQ(samples[1].stop, *ninth.stop);
    EXPECT_TRUE(samples[1].sync);
    EXPECT_FALSE(samples[2].discontinuity);
    EXPECT_EQ(samples[2].start, *seventeenth.start);
    EXPECT_EQ(samples[2].stop, *seventeenth.stop);
    EXPECT_FALSE(samples[2].sync);
}

// A sample shorter than the stream's first discontinuity sample ends the block: it goes
// out padded and processed with exactly the bytes received, and the next block starts
// afresh. An empty sample then flushes a held block, or yields an empty output when none
// is held. The reference length outlives the stream.
TEST_F(StreamingCore, ShortSamplesEndTheBlock) {
    StreamConfig config;
    config.capture = true;
    Rig rig(config);
    ASSERT_TRUE(rig.connected);
    ASSERT_EQ(rig.Start(), S_OK);
    const auto input = ToBytes(ToPcm16(TonesAndNoise(20000)));
    size_t at = 0;
    auto send = [&](size_t n, bool discontinuity = false) {
        TestSample s;
        s.bytes = Slice(input, at, n);
        s.discontinuity = discontinuity;
        at += n;
        return rig.Send(s);
    };
    ASSERT_EQ(send(4096, true), S_OK);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(send(4096), S_OK);
    ASSERT_EQ(send(1000), S_OK);  // short
    ASSERT_EQ(send(4096), S_OK);
    ASSERT_EQ(send(0), S_OK);  // flushes the held 4096 bytes
    ASSERT_EQ(send(0), S_OK);  // nothing held: an empty output
    ASSERT_EQ(send(4096), S_OK);
    ASSERT_EQ(rig.EndOfStream(), S_OK);

    auto samples = rig.sink->Samples();
    std::vector<LONG> lengths;
    for (const auto& s : samples) lengths.push_back(s.length);
    EXPECT_EQ(lengths, (std::vector<LONG>{5 * 4096 + 1000, 4096, 0, 4096}));
    EXPECT_EQ(Concat(samples), Slice(input, 0, at));

    // A stream without a discontinuity sample keeps the earlier reference length.
    ASSERT_EQ(rig.Stop(), S_OK);
    rig.sink->ClearRecord();
    ASSERT_EQ(rig.Start(), S_OK);
    at = 0;
    ASSERT_EQ(send(4096), S_OK);
    ASSERT_EQ(send(1000), S_OK);
    samples = rig.sink->Samples();
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].length, 5096);
}

// Whether the allocator has every buffer back: it refuses new properties otherwise.
bool AllBuffersReturned(IMemAllocator* allocator) {
    ALLOCATOR_PROPERTIES props{}, actual{};
    allocator->GetProperties(&props);
    return allocator->SetProperties(&props, &actual) == S_OK;
}

// Stop drops a half-filled block without delivering it, and the next stream does not
// see its bytes; a stop after the last delivery has nothing to release.
TEST_F(StreamingCore, StopDropsTheHeldBlock) {
    StreamConfig config;
    config.capture = true;
    Rig rig(config);
    ASSERT_TRUE(rig.connected);
    ASSERT_EQ(rig.Start(), S_OK);
    const auto old = ToBytes(ToPcm16(TonesAndNoise(8000, 0.5f, 7)));
    ASSERT_EQ(rig.Send(old), S_OK);
    ASSERT_EQ(rig.Stop(), S_OK);
    EXPECT_TRUE(rig.sink->Samples().empty());
    EXPECT_TRUE(AllBuffersReturned(rig.sink->NegotiatedAllocator()));

    rig.filter->SetCaptureNoisePrint(1);  // a capture ends with its stream
    ASSERT_EQ(rig.Start(), S_OK);
    const auto input = ToBytes(ToPcm16(TonesAndNoise(9 * 2048, 0.5f, 8)));
    for (int i = 0; i < 9; ++i) ASSERT_EQ(rig.Send(Slice(input, size_t(i) * 4096, 4096)), S_OK);
    ASSERT_EQ(rig.EndOfStream(), S_OK);
    const auto samples = rig.sink->Samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(Concat(samples), input);
    ASSERT_EQ(rig.Stop(), S_OK);
    EXPECT_TRUE(AllBuffersReturned(rig.sink->NegotiatedAllocator()));
    EXPECT_EQ(rig.sink->Samples().size(), 2u);
}

// Each stream starts from empty overlap-add tails and zero rule state, so the same
// input gives the same output twice, even with a rule that remembers earlier frames.
TEST_F(StreamingCore, TwoStreamsInARowAreIdentical) {
    StreamConfig config;
    config.rule = 6;
    config.noiseOverestimation = 1e11f;
    Rig rig(config);
    ASSERT_TRUE(rig.connected);
    const auto input = ToBytes(ToPcm16(TonesAndNoise(80000)));
    std::vector<std::vector<BYTE>> outputs;
    for (int run = 0; run < 2; ++run) {
        rig.sink->ClearRecord();
        ASSERT_EQ(rig.Start(), S_OK);
        for (size_t at = 0; at < input.size(); at += 4096)
            ASSERT_EQ(rig.Send(Slice(input, at, std::min<size_t>(4096, input.size() - at))), S_OK);
        ASSERT_EQ(rig.EndOfStream(), S_OK);
        ASSERT_EQ(rig.Stop(), S_OK);
        outputs.push_back(Concat(rig.sink->Samples()));
    }
    ASSERT_EQ(outputs[0].size(), input.size());
    EXPECT_NE(outputs[0], Slice(input, 0, input.size()));  // the rule did change the audio
    EXPECT_EQ(outputs[0], outputs[1]);
}

// Runs a whole stream of `input` through a filter with these settings; the concatenated
// output.
std::vector<BYTE> RunStream(const StreamConfig& config, const std::vector<BYTE>& input) {
    Rig rig(config);
    EXPECT_TRUE(rig.connected);
    EXPECT_EQ(rig.Start(), S_OK);
    for (size_t at = 0; at < input.size(); at += 4096)
        EXPECT_EQ(rig.Send(Slice(input, at, std::min<size_t>(4096, input.size() - at))), S_OK);
    EXPECT_EQ(rig.EndOfStream(), S_OK);
    return Concat(rig.sink->Samples());
}

// A full-scale square wave that loses its upper harmonics overshoots full scale. The
// 16-bit output holds at the limits where the same stream in float goes beyond them,
// in the normal and the keep-only-noise paths, and equals the float result truncated
// elsewhere.
TEST_F(StreamingCore, SixteenBitOutputSaturates) {
    std::vector<int16_t> square(60000);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 50) % 2 ? int16_t(-32768) : int16_t(32767);
    std::vector<float> squareFloat(square.size());
    for (size_t i = 0; i < square.size(); ++i) squareFloat[i] = float(square[i]) / 32768.0f;

    StreamConfig config;
    config.rule = 1;
    config.noiseOverestimation = 1e14f;
    config.floatFormat = true;
    const auto y = FromBytes<float>(RunStream(config, ToBytes(squareFloat)));
    config.floatFormat = false;
    const auto normal = FromBytes<int16_t>(RunStream(config, ToBytes(square)));
    config.keepOnlyNoise = true;
    const auto removed = FromBytes<int16_t>(RunStream(config, ToBytes(square)));
    ASSERT_EQ(y.size(), square.size());
    ASSERT_EQ(normal.size(), square.size());
    ASSERT_EQ(removed.size(), square.size());

    auto clamp16 = [](double v) { return std::min(32767.0, std::max(-32768.0, v)); };
    int over = 0, removedOver = 0;
    for (size_t i = 2048 / 8; i < square.size(); ++i) {
        const double scaled = std::trunc(double(y[i]) * 32768.0);
        if (std::fabs(y[i]) > 1.0f) ++over;
        if (std::fabs(square[i] - scaled) > 32768.0) ++removedOver;
        ASSERT_LE(std::fabs(normal[i] - clamp16(scaled)), 1.0) << "at value " << i;
        ASSERT_LE(std::fabs(removed[i] - clamp16(square[i] - scaled)), 1.0) << "at value " << i;
    }
    // Both paths must actually have been driven past full scale.
    EXPECT_GT(over, 20);
    EXPECT_GT(removedOver, 20);
}

// Output buffers too small for the block make the stream fail instead of being overrun.
TEST_F(StreamingCore, BuffersTooSmallForTheBlockFailTheStream) {
    Rig rig(StreamConfig{});
    ASSERT_TRUE(rig.connected);
    IMemAllocator* allocator = rig.sink->NegotiatedAllocator();
    ALLOCATOR_PROPERTIES props{}, actual{};
    ASSERT_EQ(allocator->GetProperties(&props), S_OK);
    props.cbBuffer = BlockBytes;  // room for the block, none for its tail
    ASSERT_EQ(allocator->SetProperties(&props, &actual), S_OK);
    ASSERT_EQ(rig.Start(), S_OK);
    const auto input = ToBytes(ToPcm16(TonesAndNoise(2048)));
    EXPECT_TRUE(FAILED(rig.Send(input)));
    EXPECT_TRUE(FAILED(rig.Send(input)));
    EXPECT_EQ(rig.EndOfStream(), S_OK);
    EXPECT_TRUE(rig.sink->Samples().empty());
    EXPECT_EQ(rig.sink->EndOfStreamCount(), 1);
}

}  // namespace
