// The command-line program's own parsing and arithmetic: times as typed, the capture
// passage checked against the file, the print's levels in dBFS, sound file headers read by
// hand, and the lead-in around a stream.
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/capture_range.h"
#include "common/cli_error.h"
#include "streams/level_meter.h"
#include "common/print_levels.h"
#include "common/progress.h"
#include "signal/window_tables.h"
#include "common/time_text.h"
#include "files/audio_reader.h"
#include "files/sound_header.h"
#include "streams/lead_in.h"
#include "streams/live_interleave.h"
#include "streams/reduce_limit.h"

namespace {

TEST(TimeText, ParsesSecondsAndClockNotation) {
    const struct {
        const char* text;
        double seconds;
    } good[] = {{"90", 90},
                {"1.5", 1.5},
                {"0", 0},
                {"1:30", 90},
                {"0:00.5", 0.5},
                {"75:00", 4500},
                {"1:02:03.25", 3723.25},
                {"00:59", 59},
                {"1:30.", 90}};
    for (const auto& c : good) {
        SCOPED_TRACE(c.text);
        auto s = ParseTimeText(c.text);
        ASSERT_TRUE(s.has_value());
        EXPECT_DOUBLE_EQ(*s, c.seconds);
    }
    for (const char* bad : {"", "-1", "1e3", "inf", "nan", " 1", "1:60", "1:00:60", "1:2:3:4",
                            "1::2", ":30", "1:", "1.5:00", "1:-5", "a:b", "1:30.5.2", "0x10"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseTimeText(bad).has_value());
    }
}

TEST(TimeText, WritesTheNotationItReads) {
    EXPECT_EQ(FormatTime(2, false), "2.000 s");
    EXPECT_EQ(FormatTime(0.0464, true), "0:00.046");
    EXPECT_EQ(FormatTime(3723.25, true), "1:02:03.250");
    EXPECT_EQ(FormatTime(59.9996, true), "1:00.000");  // rounding carries into the minutes
    for (double s : {0.0, 0.046, 59.999, 61.5, 3599.999, 3600.0, 86399.5}) {
        auto back = ParseTimeText(FormatTime(s, true));
        ASSERT_TRUE(back.has_value()) << s;
        EXPECT_NEAR(*back, s, 0.0005) << s;
    }
}

TEST(CapturePassage, CheckedAgainstFileAndFrame) {
    // A 2 s file at 1000 Hz and frames of 1024 values.
    const int64_t frames = 2000;
    const struct {
        double start;
        std::optional<double> end;
        int valuesPerFrame;
        int64_t from, to;   // when accepted
        const char* error;  // a fragment of the message, or null
    } cases[] = {
        {0, std::nullopt, 1, 0, 2000, nullptr},
        {0.5, 2.0, 1, 500, 2000, nullptr},  // ends exactly at the end
        {0, 2.0004, 1, 0, 2000, nullptr},   // within half a sample of it
        {0, 2.001, 1, 0, 0, "--end 2.001 s lies beyond the end of the file: 'f' lasts 2.000 s"},
        {2, std::nullopt, 1, 0, 0, "--start 2.000 s lies beyond"},
        {1.5, std::nullopt, 1, 0, 0, "shorter than one frame of the filter (1024 values, 1.024 s"},
        {1.4, std::nullopt, 2, 1400, 2000, nullptr},  // interleaved pairs: 512 frames do
        {0, 0.511, 2, 0, 0, "(1024 values, 0.512 s at 1000 Hz)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + " " + std::to_string(c.end.value_or(-1)) + " " +
                     std::to_string(c.valuesPerFrame));
        try {
            Passage p =
                CheckPassage("f", c.start, c.end, frames, 1000, 1024, c.valuesPerFrame, false);
            EXPECT_EQ(c.error, nullptr) << "accepted";
            EXPECT_EQ(p.from, c.from);
            EXPECT_EQ(p.to, c.to);
        } catch (const CliError& e) {
            ASSERT_NE(c.error, nullptr) << e.what();
            EXPECT_EQ(e.status, 2);
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    // The file's length and the frame's duration in the user's notation.
    try {
        CheckPassage("f", 91, std::nullopt, 90000, 1000, 1024, 1, true);
        FAIL() << "accepted";
    } catch (const CliError& e) {
        EXPECT_NE(std::string(e.what()).find("lasts 1:30.000"), std::string::npos) << e.what();
    }
}

// Levels per block of the input and the output as they pass, in deliveries that may cut a
// value in two: a loud half kept at half its level, a quiet half brought down by a tenth.
TEST(LevelMeter, WholeFileAndQuietestTenth) {
    std::vector<int16_t> in, out;
    for (int i = 0; i < 100; ++i) {
        const bool loud = i < 50;
        in.push_back(loud ? 16384 : 328);
        out.push_back(loud ? 8192 : 33);
    }
    auto feed = [](LevelMeter& m, const std::vector<int16_t>& in, const std::vector<int16_t>& out) {
        const auto* i = reinterpret_cast<const uint8_t*>(in.data());
        const auto* o = reinterpret_cast<const uint8_t*>(out.data());
        // The input a frame at a time, the output in deliveries of 3 bytes.
        for (size_t k = 0; k < in.size(); ++k) m.AddInput(i + 2 * k, 1);
        for (size_t k = 0; k < 2 * out.size(); k += 3)
            m.AddOutput(o + k, std::min<size_t>(3, 2 * out.size() - k));
    };
    const StreamFormat mono{SampleKind::Pcm16, 1, 1000};
    LevelMeter meter(mono, 10);  // 10 blocks
    feed(meter, in, out);
    auto db = [](double a, double b) { return 20 * std::log10(a / b); };
    const double whole = 10 * std::log10((50.0 * 16384 * 16384 + 50.0 * 328 * 328) /
                                         (50.0 * 8192 * 8192 + 50.0 * 33 * 33));
    LevelChange change = meter.Change();
    ASSERT_TRUE(change.wholeDb && change.quietestTenthDb);
    EXPECT_NEAR(*change.wholeDb, whole, 1e-9);
    EXPECT_NEAR(*change.quietestTenthDb, db(328, 33), 1e-9);

    // A second channel of the same file counts block for block with the first.
    LevelMeter other(mono, 10);
    feed(other, std::vector<int16_t>(100, 1000), std::vector<int16_t>(100, 1000));
    meter.Merge(other);
    change = meter.Change();
    EXPECT_NEAR(*change.quietestTenthDb, 10 * std::log10((328.0 * 328 + 1e6) / (33.0 * 33 + 1e6)),
                1e-9);

    // Digital silence in: nothing to say; silence out: everything removed.
    LevelMeter silent(mono, 10), cleared(mono, 10);
    feed(silent, std::vector<int16_t>(100, 0), in);
    EXPECT_FALSE(silent.Change().wholeDb.has_value());
    feed(cleared, in, std::vector<int16_t>(100, 0));
    EXPECT_TRUE(std::isinf(*cleared.Change().wholeDb));
}

// Watching a stream's levels must not cut it off from the graph's cancellation: a failed
// stream cancels every producer, and a decoder's lanes end only if the cancel reaches them.
TEST(LevelMeter, WatchedProducerPassesCancelOn) {
    struct Producer : SampleProducer {
        int64_t Produce(void*, int64_t) override { return 0; }
        int64_t TotalFrames() const override { return 0; }
        void Cancel() override { cancelled = true; }
        bool cancelled = false;
    } inner;
    struct Consumer : SampleConsumer {
        bool Consume(const uint8_t*, size_t) override { return true; }
    } sink;
    LevelWatch levels(1000);
    const StreamJob job =
        levels.Watch({nullptr, StreamFormat{SampleKind::Pcm16, 1, 1000}, &inner, &sink});
    ASSERT_NE(job.producer, &inner);
    job.producer->Cancel();
    EXPECT_TRUE(inner.cancelled);
}

// The time left is the time so far scaled by the part still to do; none before there is
// a pace to go by, and none at the end.
TEST(ProgressLine, EstimatesTheTimeLeft) {
    EXPECT_EQ(Progress::Line("cleaning", 250, 1000, 3.0), "cleaning  25%, 0:09 left");
    EXPECT_EQ(Progress::Line("cleaning", 1, 100, 40.0), "cleaning   1%, 1:06:00 left");
    EXPECT_EQ(Progress::Line("capturing", 500, 1000, 0.2), "capturing  50%");
    EXPECT_EQ(Progress::Line("cleaning", 0, 1000, 5.0), "cleaning   0%");
    EXPECT_EQ(Progress::Line("cleaning", 1000, 1000, 5.0), "cleaning 100%");
}

// The mean over frames of |X_k|^2 for bins below N/2, as the engine sums a print: the
// unscaled DFT of the windowed frame, computed here directly.
std::vector<float> PrintOf(const std::vector<double>& signal, int32_t n, int window) {
    const float* table = WindowTableFor(window);
    std::vector<std::complex<double>> twiddle(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j)
        twiddle[static_cast<size_t>(j)] = std::polar(1.0, -2 * M_PI * j / n);
    std::vector<float> print(static_cast<size_t>(n / 2), 0.0f);
    const int64_t count = static_cast<int64_t>(signal.size()) / n;
    for (int64_t f = 0; f < count; ++f) {
        std::vector<double> x(static_cast<size_t>(n));
        for (int32_t d = 0; d < n; ++d)
            x[static_cast<size_t>(d)] =
                signal[static_cast<size_t>(f * n + d)] * FrameWindowValue(table, n, d);
        for (int32_t k = 0; k < n / 2; ++k) {
            std::complex<double> sum = 0;
            for (int32_t d = 0; d < n; ++d)
                sum +=
                    x[static_cast<size_t>(d)] * twiddle[static_cast<size_t>((int64_t{k} * d) % n)];
            print[static_cast<size_t>(k)] += static_cast<float>(std::norm(sum) / count);
        }
    }
    return print;
}

// A full-scale sine reads -3.0 dBFS at every frame size and window, and its band is the
// strongest by far.
TEST(PrintLevels, FullScaleSineReadsMinusThreeDbfs) {
    for (int32_t n : {2048, 8192}) {
        for (int window : {0, 2}) {
            SCOPED_TRACE(std::to_string(n) + " window " + std::to_string(window));
            std::vector<double> sine(static_cast<size_t>(2 * n));
            // 1000.3 Hz at 44100 Hz: between two bins, in band 9 (920-1080 Hz).
            for (size_t i = 0; i < sine.size(); ++i)
                sine[i] = std::sin(2 * M_PI * 1000.3 / 44100 * static_cast<double>(i) + 0.3);
            auto print = PrintOf(sine, n, window);
            auto levels = MeasurePrint(print.data(), n / 2, window);
            ASSERT_TRUE(levels.has_value());
            EXPECT_NEAR(levels->totalDbfs, 10 * std::log10(0.5), 0.05);
            for (int b = 1; b <= 25; ++b) {
                if (b == 9) continue;
                EXPECT_LT(levels->bandDbfs[static_cast<size_t>(b - 1)], levels->bandDbfs[8] - 20)
                    << b;
            }
        }
    }
}

// A flat print reads the same in every band, whatever the bands' widths: the level of
// the white noise it stands for.
TEST(PrintLevels, FlatPrintIsFlatInEveryBand) {
    const int32_t n = 4096;
    const double sigma = 0.01;  // -40 dBFS
    const double energy = WindowEnergy(1, n);
    std::vector<float> print(static_cast<size_t>(n / 2),
                             static_cast<float>(sigma * sigma * energy));
    auto levels = MeasurePrint(print.data(), n / 2, 1);
    ASSERT_TRUE(levels.has_value());
    EXPECT_NEAR(levels->totalDbfs, -40, 0.01);
    for (double band : levels->bandDbfs) EXPECT_NEAR(band, -40, 0.01);
    EXPECT_EQ(levels->bandFirstBin[0], 0);
    EXPECT_EQ(levels->bandFirstBin[25], n / 2);
    // Bin counts that are not the print of a frame size have no levels.
    EXPECT_FALSE(MeasurePrint(print.data(), 1000, 1).has_value());
}

// Bytes of a header, built field by field.
struct Bytes {
    std::vector<unsigned char> b;
    Bytes& Text(const char* t) {
        while (*t) b.push_back(static_cast<unsigned char>(*t++));
        return *this;
    }
    Bytes& Le(uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return *this;
    }
    Bytes& Be(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
        return *this;
    }
    Bytes& Zeros(size_t n) {
        b.insert(b.end(), n, 0);
        return *this;
    }
};

// A WAV header: fmt chunk of `fmtSize` bytes (format tag, channels, rate, block alignment,
// bits), then a data chunk stating `dataBytes`, of which `held` follow.
Bytes Wav(int tag, int channels, int blockAlign, int bits, uint32_t dataBytes, size_t held,
          uint32_t fmtSize = 16) {
    Bytes h;
    h.Text("RIFF").Le(36 + dataBytes, 4).Text("WAVE").Text("fmt ").Le(fmtSize, 4);
    h.Le(static_cast<uint32_t>(tag), 2).Le(static_cast<uint32_t>(channels), 2).Le(8000, 4);
    h.Le(8000u * static_cast<uint32_t>(blockAlign), 4).Le(static_cast<uint32_t>(blockAlign), 2);
    h.Le(static_cast<uint32_t>(bits), 2).Zeros(fmtSize - 16);
    h.Text("data").Le(dataBytes, 4).Zeros(held);
    return h;
}

// The frames a header promises are those libsndfile counts for a whole file: channels
// times whole bytes per value, whatever the block alignment claims; none for packed
// codecs, placeholders of streamed files, or a fmt chunk too short to say.
TEST(SoundHeader, WavAndAiffFacts) {
    const struct {
        const char* name;
        Bytes bytes;
        int64_t frames;
        long channels;
    } cases[] = {
        {"16-bit stereo", Wav(1, 2, 4, 16, 4000, 4000), 1000, 2},
        {"cut short", Wav(1, 2, 4, 16, 4000, 100), 1000, 2},
        {"24-bit mono", Wav(1, 1, 3, 24, 300, 300), 100, 1},
        {"float", Wav(3, 2, 8, 32, 800, 800), 100, 2},
        {"extensible", Wav(0xFFFE, 2, 4, 16, 400, 400, 40), 100, 2},
        // Found by fuzzing: 320 channels of 32 bits with a block alignment of 4 promised one
        // frame of a file that holds none, so a whole file was reported cut short.
        {"block alignment not a frame", Wav(1, 320, 4, 32, 4, 4), 0, 320},
        {"IMA ADPCM", Wav(0x11, 1, 256, 4, 512, 512, 20), -1, 1},
        // Found by fuzzing: of two data chunks libsndfile takes the last, so the first one's
        // length promised frames that a whole file did not hold.
        {"two data chunks", Wav(1, 1, 4, 32, 16, 16).Text("data").Le(8, 4).Zeros(8), -1, 1},
        {"placeholder length", Wav(1, 1, 2, 16, 0xFFFFFFFFu, 100), -1, 1},
        // Found by fuzzing: libsndfile reads the body of a second fmt chunk as chunks, and
        // found an empty data chunk there where the sizes said the first one held 16 frames.
        {"second fmt chunk",
         Wav(1, 1, 1, 8, 16, 16).Text("fmt ").Le(24, 4).Text("data").Le(0, 4).Zeros(16), -1, 1},
        // ... and its walk may step out of line anywhere a chunk reader or a resynchronisation
        // takes other bytes than the chunk sizes say: a marker spelled inside another chunk
        // makes the length as ambiguous as a second chunk.
        {"data spelled in a later chunk",
         Wav(1, 1, 1, 8, 16, 16).Text("JUNK").Le(12, 4).Text("..data....."), -1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderFacts f = ReadHeaderFacts(c.bytes.b.data(), c.bytes.b.size());
        EXPECT_TRUE(f.known);
        EXPECT_EQ(f.frames, c.frames);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_TRUE(LooksLikeSoundFile(c.bytes.b.data(), c.bytes.b.size()));
    }
    // A fmt chunk of 14 bytes holds no rate and no bit depth: nothing is read past it.
    Bytes shortFmt;
    shortFmt.Text("RIFF").Le(100, 4).Text("WAVE").Text("fmt ").Le(14, 4).Le(1, 2).Le(2, 2);
    shortFmt.Le(8000, 4).Le(32000, 4).Le(4, 2).Text("data").Le(400, 4).Zeros(400);
    HeaderFacts f = ReadHeaderFacts(shortFmt.b.data(), shortFmt.b.size());
    EXPECT_EQ(f.channels, -1);
    EXPECT_EQ(f.frames, -1);

    // AIFF: frames from COMM, wherever the sound data chunk stands.
    for (bool soundFirst : {false, true}) {
        Bytes comm, ssnd, a;
        comm.Text("COMM")
            .Be(18, 4)
            .Be(2, 2)
            .Be(777, 4)
            .Be(16, 2)
            .Be(0x400E, 2)
            .Be(0xAC440000u, 4)
            .Zeros(4);
        ssnd.Text("SSND").Be(8 + 100, 4).Be(0, 4).Be(0, 4).Zeros(100);
        a.Text("FORM").Be(4 + 26 + 116, 4).Text("AIFF");
        for (const Bytes* chunk : soundFirst ? std::vector<const Bytes*>{&ssnd, &comm}
                                             : std::vector<const Bytes*>{&comm, &ssnd})
            a.b.insert(a.b.end(), chunk->b.begin(), chunk->b.end());
        f = ReadHeaderFacts(a.b.data(), a.b.size());
        EXPECT_EQ(f.frames, 777) << soundFirst;
        EXPECT_EQ(f.channels, 2);
        EXPECT_EQ(f.rate, 1);
        EXPECT_EQ(f.dataBytes, 100);
    }
}

// The first bytes of a stream read once: the containers and codecs libsndfile reads are
// taken, anything else (zeros, text, noise, an MPEG sync with reserved fields) refused.
TEST(SoundHeader, FirstBytesOfAStream) {
    auto bytes = [](std::initializer_list<int> v) {
        return std::vector<unsigned char>(v.begin(), v.end());
    };
    // The literal's bytes, zeros included.
    auto text = [](const auto& t) { return std::vector<unsigned char>(t, t + sizeof t - 1); };
    const struct {
        const char* name;
        std::vector<unsigned char> start;
        bool sound;
    } cases[] = {
        {"WAV", text("RIFF\x24\x08\0\0WAVEfmt "), true},
        {"RF64", text("RF64\xff\xff\xff\xffWAVEds64"), true},
        {"AIFF-C", text("FORM\0\0\0@AIFCFVER"), true},
        {"FLAC", text("fLaC\0\0\0\x22"), true},
        {"Ogg", text("OggS\0\2"), true},
        {"MP3 with a tag", text("ID3\4\0\0"), true},
        {"MP3 frame", bytes({0xFF, 0xFB, 0x90, 0x64}), true},
        {"AU", text(".snd\0\0\0\x18"), true},
        {"CAF", text("caff\0\1\0\0"), true},
        {"Wave64", bytes({'r', 'i', 'f', 'f', 0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6}), true},
        {"zeros", std::vector<unsigned char>(64, 0), false},
        {"yes", text("y\ny\ny\ny\ny\ny\ny\ny\n"), false},
        {"RIFF of another kind", text("RIFF\0\0\0\0AVI LIST"), false},
        {"MPEG sync, reserved version", bytes({0xFF, 0xEB, 0x90, 0x64}), false},
        {"MPEG sync, bad bit rate", bytes({0xFF, 0xFB, 0xF0, 0x64}), false},
        {"too short to tell", text("RIF"), false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LooksLikeSoundFile(c.start.data(), c.start.size()), c.sound);
    }
}

TEST(SpoolLimit, ByteCounts) {
    EXPECT_EQ(ByteCount("0"), 0u);
    EXPECT_EQ(ByteCount("4096"), 4096u);
    EXPECT_EQ(ByteCount("64K"), 64000u);
    EXPECT_EQ(ByteCount("2m"), 2000000u);
    EXPECT_EQ(ByteCount("3G"), 3000000000u);
    for (const char* bad : {"", "K", "-1", "1.5G", "1T", "12 M", "0x10", "999999999999999G"})
        EXPECT_FALSE(ByteCount(bad).has_value()) << bad;
}

// The lead-in is a whole number of hops and of frames covering a filter frame, and it
// mirrors the stream's start about its first frame (folded where the start is shorter).
TEST(LeadIn, LengthAndMirror) {
    EXPECT_EQ(LeadInFrames(4096, 1024, 1), 4096);
    EXPECT_EQ(LeadInFrames(2048, 512, 2), 1024);
    EXPECT_EQ(LeadInFrames(16384, 5406, 2), 4 * 5406 / 2);
    EXPECT_EQ(LeadInFrames(1024, 256, 3), 512);  // 1536 values: 6 hops, 512 frames
    EXPECT_EQ(LeadInFrames(1024, 409, 1), 1227);

    // Frames of two bytes: (frame number, channel).
    auto frames = [](std::initializer_list<int> numbers) {
        std::vector<uint8_t> v;
        for (int n : numbers) {
            v.push_back(static_cast<uint8_t>(n));
            v.push_back(static_cast<uint8_t>(100 + n));
        }
        return v;
    };
    EXPECT_EQ(MirroredLeadIn(frames({0, 1, 2, 3, 4}), 2, 3), frames({3, 2, 1}));
    // Folded: ... 1 0 1 2 1 | 0 1 2, the start reflected back and forth.
    EXPECT_EQ(MirroredLeadIn(frames({0, 1, 2}), 2, 5), frames({1, 0, 1, 2, 1}));
    EXPECT_EQ(MirroredLeadIn(frames({7}), 2, 3), frames({7, 7, 7}));
    EXPECT_EQ(MirroredLeadIn({}, 2, 2), std::vector<uint8_t>(4, 0));
}

// Keeps what it is given.
class Collect : public CountingConsumer {
public:
    Collect() : CountingConsumer(UINT64_MAX) {}
    std::vector<uint8_t> bytes;

protected:
    bool Store(const uint8_t* b, size_t n) override {
        bytes.insert(bytes.end(), b, b + n);
        return true;
    }
};

// Hands `bytes` to `to` in pieces of 1, 2, 3, ... 97 bytes and again, cutting values
// between deliveries.
void Deliver(SampleConsumer& to, const std::vector<uint8_t>& bytes) {
    for (size_t at = 0, piece = 1; at < bytes.size(); piece = piece % 97 + 1) {
        const size_t n = std::min(piece, bytes.size() - at);
        ASSERT_TRUE(to.Consume(bytes.data() + at, n));
        at += n;
    }
}

// The mix of every 16-bit input value with outputs across the range equals the formula
// computed here (in double, clamped, rounded to the nearest, ties to even), for several
// limits and for keep-noise, however the deliveries cut the values.
TEST(ReductionLimit, SixteenBitMixIsTheFormula) {
    const StreamFormat mono{SampleKind::Pcm16, 1, 44100};
    std::vector<int16_t> in, out;
    for (int x = -32768; x <= 32767; ++x) {
        in.push_back(static_cast<int16_t>(x));
        out.push_back(static_cast<int16_t>(x % 7 == 0 ? -x - 1 : (x * 13) % 32768));
    }
    for (const auto& [db, keepNoise] :
         {std::pair{0.5, false}, std::pair{6.0, false}, std::pair{23.0, false},
          std::pair{60.0, false}, std::pair{12.0, true}}) {
        SCOPED_TRACE(db);
        const double floor = std::pow(10.0, -db / 20.0);
        const ReductionWeights w = ReductionWeightsFor(floor, keepNoise);
        ReductionMixer mixer(mono, floor, keepNoise);
        mixer.AddInput(in.data(), static_cast<int64_t>(in.size()));
        Collect collect;
        auto consumer = mixer.MixInto(&collect);
        std::vector<uint8_t> bytes(out.size() * 2);
        std::memcpy(bytes.data(), out.data(), bytes.size());
        Deliver(*consumer, bytes);
        ASSERT_EQ(collect.bytes.size(), bytes.size());
        int wrong = 0;
        for (size_t i = 0; i < in.size(); ++i) {
            const float mixed =
                w.in * static_cast<float>(in[i]) + w.out * static_cast<float>(out[i]);
            const double expected = std::nearbyint(std::clamp(double{mixed}, -32768.0, 32767.0));
            int16_t got;
            std::memcpy(&got, collect.bytes.data() + 2 * i, 2);
            wrong += got != static_cast<int16_t>(expected);
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Float values: MixReduced's mix, an input that is not finite taken as 0.
TEST(ReductionLimit, FloatMixTakesNonFiniteInputAsZero) {
    const StreamFormat stereo{SampleKind::Float32, 2, 48000};
    const std::vector<float> in = {0.5f,
                                   -1.0f,
                                   std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(),
                                   1e-30f,
                                   3.0f};
    const std::vector<float> out = {0.25f, 0.5f, 0.125f, -0.5f, 1.0f, -2.0f};
    const double floor = 0.1;
    ReductionMixer mixer(stereo, floor, false);
    mixer.AddInput(in.data(), 3);
    Collect collect;
    auto consumer = mixer.MixInto(&collect);
    std::vector<uint8_t> bytes(out.size() * 4);
    std::memcpy(bytes.data(), out.data(), bytes.size());
    Deliver(*consumer, bytes);
    ASSERT_EQ(collect.bytes.size(), bytes.size());
    const ReductionWeights w = ReductionWeightsFor(floor, false);
    for (size_t i = 0; i < in.size(); ++i) {
        float got;
        std::memcpy(&got, collect.bytes.data() + 4 * i, 4);
        const float x = std::isfinite(in[i]) ? in[i] : 0.0f;
        EXPECT_EQ(got, w.in * x + w.out * out[i]) << i;
    }
}

// The channels of a live split run, delivered in pieces of their own sizes and out of
// step, come out as whole interleaved frames, each value once and in order.
TEST(LiveInterleaver, FramesInOrderWhateverTheDeliveries) {
    const StreamFormat mono{SampleKind::Float32, 1, 44100};
    constexpr int Channels = 3, Frames = 5000;
    Collect collect;
    LiveInterleaver interleaver(mono, Channels, collect);
    std::vector<std::vector<uint8_t>> channels(Channels);
    for (int c = 0; c < Channels; ++c)
        for (int i = 0; i < Frames; ++i) {
            const float v = static_cast<float>(c * 100000 + i);
            const auto* b = reinterpret_cast<const uint8_t*>(&v);
            channels[c].insert(channels[c].end(), b, b + 4);
        }
    // Channel c goes on in pieces of 1 + 37 c bytes; they take turns.
    std::vector<size_t> at(Channels, 0);
    for (bool more = true; more;) {
        more = false;
        for (int c = 0; c < Channels; ++c) {
            const size_t n = std::min<size_t>(1 + 37 * c, channels[c].size() - at[c]);
            if (n == 0) continue;
            ASSERT_TRUE(interleaver.Channel(c)->Consume(channels[c].data() + at[c], n));
            at[c] += n;
            more = true;
        }
    }
    ASSERT_EQ(collect.bytes.size(), size_t{Channels} * Frames * 4);
    int wrong = 0;
    for (int i = 0; i < Frames; ++i)
        for (int c = 0; c < Channels; ++c) {
            float v;
            std::memcpy(&v, collect.bytes.data() + (size_t(i) * Channels + c) * 4, 4);
            wrong += v != static_cast<float>(c * 100000 + i);
        }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
