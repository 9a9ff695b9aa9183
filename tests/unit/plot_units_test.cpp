// The pictures' geometry (axes, ticks, colour map) and the spectrograms gathered for the
// clean's picture.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "plot_scale.h"
#include "pictures/spectrogram.h"

namespace {

TEST(PlotScale, LogAxisMapsEndsAndRoundTrips) {
    struct Case {
        double lo, hi, p0, p1;
    } cases[] = {{21.5, 22050, 90, 1160}, {1, 1024, 300, 0}, {10.77, 22050, 704, 404}};
    for (const Case& c : cases) {
        plot::LogAxis a(c.lo, c.hi, c.p0, c.p1);
        EXPECT_NEAR(a.ToPixel(c.lo), c.p0, 1e-9);
        EXPECT_NEAR(a.ToPixel(c.hi), c.p1, 1e-9);
        // The geometric mean lies half-way.
        EXPECT_NEAR(a.ToPixel(std::sqrt(c.lo * c.hi)), (c.p0 + c.p1) / 2, 1e-9);
        for (double v : {c.lo * 1.5, 1000.0, c.hi / 3})
            EXPECT_NEAR(a.FromPixel(a.ToPixel(v)), v, v * 1e-12);
    }
}

TEST(PlotScale, TicksAndLabels) {
    // A spectrum at 44100 Hz with a frame of 2048: 21.5 Hz to 22050 Hz.
    std::vector<std::string> labels;
    std::vector<double> values;
    for (const plot::Tick& t : plot::LogTicks(44100.0 / 2048, 22050)) {
        values.push_back(t.value);
        if (!t.label.empty()) labels.push_back(t.label);
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"50", "100", "200", "500", "1k", "2k", "5k", "10k",
                                                "20k"}));
    EXPECT_EQ(values.front(), 30);  // 20 lies below the first bin
    EXPECT_EQ(values.back(), 20000);
    // An end that is a tick keeps it.
    EXPECT_EQ(plot::LogTicks(1, 1024).front().label, "1");

    struct Linear {
        double lo, hi;
        int count;
        std::vector<std::string> labels;
    } linear[] = {
        {-110,
         -10,
         10,
         {"-110", "-100", "-90", "-80", "-70", "-60", "-50", "-40", "-30", "-20", "-10"}},
        {0, 6.8, 10, {"0", "1", "2", "3", "4", "5", "6"}},
        {-11, 11, 4, {"-10", "-5", "0", "5", "10"}},
        {0, 0.3, 3, {"0", "0.1", "0.2", "0.3"}},
    };
    for (const Linear& c : linear) {
        std::vector<std::string> got;
        for (const plot::Tick& t : plot::LinearTicks(c.lo, c.hi, c.count)) got.push_back(t.label);
        EXPECT_EQ(got, c.labels) << c.lo << " to " << c.hi;
    }
    EXPECT_EQ(plot::ShortNumber(193.8), "194");
    EXPECT_EQ(plot::ShortNumber(2540), "2.5k");
    EXPECT_EQ(plot::ShortNumber(0), "0");
}

TEST(PlotScale, MagmaFollowsItsTable) {
    // Entries 0, 128 and 255 of the 256-entry magma table as matplotlib lists it.
    struct Entry {
        int index;
        double r, g, b;
    } table[] = {{0, 0.001462, 0.000466, 0.013866},
                 {128, 0.716387, 0.214982, 0.475290},
                 {255, 0.987053, 0.991438, 0.749504}};
    for (const Entry& e : table) {
        const plot::Rgb c = plot::Magma(e.index / 255.0);
        EXPECT_NEAR(c.r, e.r, 0.025) << e.index;
        EXPECT_NEAR(c.g, e.g, 0.025) << e.index;
        EXPECT_NEAR(c.b, e.b, 0.025) << e.index;
    }
    // Outside [0, 1] and NaN stay on the map's ends.
    const plot::Rgb below = plot::Magma(-3), nan = plot::Magma(NAN), above = plot::Magma(7);
    EXPECT_EQ(below.r, plot::Magma(0).r);
    EXPECT_EQ(nan.b, plot::Magma(0).b);
    EXPECT_EQ(above.g, plot::Magma(1).g);
}

// Interleaved stream values in the stream's format: `channels` channels, channel c a sine
// of frequencies[c] Hz and amplitude `amplitude`, switched on from frame `onset`.
std::vector<uint8_t> Tones(const StreamFormat& f, int64_t frames, const std::vector<double>& hz,
                           double amplitude, int64_t onset = 0) {
    std::vector<uint8_t> bytes(static_cast<size_t>(frames * f.BytesPerFrame()));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < f.channels; ++c) {
            const double v = i < onset
                                 ? 0.0
                                 : amplitude * std::sin(2 * M_PI * hz[static_cast<size_t>(c)] *
                                                        static_cast<double>(i) / f.rate);
            uint8_t* p = bytes.data() + (i * f.channels + c) * f.BytesPerValue();
            if (f.kind == SampleKind::Pcm16) {
                const int16_t s = static_cast<int16_t>(std::lround(v * 32767));
                std::memcpy(p, &s, sizeof s);
            } else {
                const float s = static_cast<float>(v);
                std::memcpy(p, &s, sizeof s);
            }
        }
    return bytes;
}

// The bin with the most power in column `column`, and its level.
std::pair<int32_t, float> Loudest(const Spectrogram& s, int32_t column) {
    const std::vector<float> db = s.Dbfs();
    const float* c = db.data() + static_cast<size_t>(column) * s.Bins();
    const int32_t k = static_cast<int32_t>(std::max_element(c, c + s.Bins()) - c);
    return {k, c[k]};
}

TEST(Spectrogram, ToneAtItsBinAndLevelWhateverTheFormatAndChannel) {
    // A tone on a bin's centre reads its amplitude in dB (a full-scale sine is 0 dB).
    const int rate = 44100;
    const int32_t n = plot::SpectrogramFrameSize(rate);
    ASSERT_EQ(n, 4096);
    const int32_t bin = 93;
    const double hz = bin * static_cast<double>(rate) / n;  // 1001.3 Hz
    struct Case {
        SampleKind kind;
        int channels, channel;
        size_t chunk;  // bytes per Add: cuts values between calls
    } cases[] = {{SampleKind::Float32, 1, 0, 1 << 20},
                 {SampleKind::Pcm16, 1, 0, 7},
                 {SampleKind::Float32, 2, 1, 4093},
                 {SampleKind::Pcm16, 3, 0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, channel " << c.channel
                                        << ", chunks of " << c.chunk);
        const StreamFormat f{c.kind, c.channels, rate};
        std::vector<double> freqs(static_cast<size_t>(c.channels), 3 * hz);  // the others
        freqs[static_cast<size_t>(c.channel)] = hz;
        const std::vector<uint8_t> bytes = Tones(f, rate, freqs, 0.5);
        Spectrogram s(f, c.channel);
        for (size_t at = 0; at < bytes.size(); at += c.chunk)
            s.Add(bytes.data() + at, std::min(c.chunk, bytes.size() - at));
        s.Finish();
        EXPECT_EQ(s.FramesSeen(), rate);
        // A column a quarter frame, after the first full frame.
        EXPECT_EQ(s.Columns(), (rate - n) / (n / 4) + 1);
        for (int32_t col : {0, s.Columns() / 2, s.Columns() - 1}) {
            auto [k, db] = Loudest(s, col);
            EXPECT_EQ(k, bin) << "column " << col;
            EXPECT_NEAR(db, 20 * std::log10(0.5), 0.05) << "column " << col;
        }
    }
}

TEST(Spectrogram, LongStreamsMergeColumnsAndKeepTime) {
    // Far more frames than MaxColumns columns: the columns are merged, and a tone that
    // starts three quarters of the way in starts three quarters across the columns.
    const int rate = 8000;  // small frames (1024), so that the test stays quick
    const StreamFormat f{SampleKind::Float32, 1, rate};
    const int32_t n = plot::SpectrogramFrameSize(rate);
    const int64_t frames = static_cast<int64_t>(n / 4) * Spectrogram::MaxColumns * 5 / 2;
    const double hz = 64 * static_cast<double>(rate) / n;
    const std::vector<uint8_t> bytes = Tones(f, frames, {hz}, 0.25, frames * 3 / 4);
    Spectrogram s(f, 0);
    s.Add(bytes.data(), bytes.size());
    s.Finish();
    EXPECT_LE(s.Columns(), Spectrogram::MaxColumns);
    EXPECT_GE(s.Columns(), Spectrogram::MaxColumns / 2);
    const std::vector<float> db = s.Dbfs();
    int32_t first = -1;
    for (int32_t c = 0; c < s.Columns() && first < 0; ++c)
        if (db[static_cast<size_t>(c) * s.Bins() + 64] > -20) first = c;
    EXPECT_NEAR(first, s.Columns() * 0.75, 2.0);
}

TEST(Spectrogram, StreamShorterThanAFrameGivesOneColumn) {
    const StreamFormat f{SampleKind::Float32, 1, 44100};
    const std::vector<uint8_t> bytes = Tones(f, 1500, {2000}, 0.5);
    Spectrogram s(f, 0);
    s.Add(bytes.data(), bytes.size());
    s.Finish();
    ASSERT_EQ(s.Columns(), 1);
    EXPECT_NEAR(Loudest(s, 0).first, 2000.0 * 4096 / 44100, 1.0);
    Spectrogram empty(f, 0);
    empty.Finish();
    EXPECT_EQ(empty.Columns(), 0);
}

TEST(Spectrogram, RemovedPerBandComparesPowers) {
    // White-ish input; the output the same at a tenth of the amplitude: 20 dB in every
    // band. A silent output: everything removed; both silent: nothing to say.
    const StreamFormat f{SampleKind::Float32, 1, 44100};
    std::vector<float> noise(44100), quiet(44100), silence(44100, 0.0f);
    uint32_t state = 12345;
    for (size_t i = 0; i < noise.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        noise[i] = static_cast<float>(state >> 8) / static_cast<float>(1 << 24) - 0.5f;
        quiet[i] = noise[i] * 0.1f;
    }
    auto gather = [&](const std::vector<float>& v) {
        auto s = std::make_unique<Spectrogram>(f, 0);
        s->Add(reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(float));
        s->Finish();
        return s;
    };
    auto in = gather(noise), out = gather(quiet), none = gather(silence);
    const std::vector<double> removed = RemovedPerBand(*in, *out);
    ASSERT_EQ(removed.size(), 25u);
    for (double db : removed) EXPECT_NEAR(db, 20.0, 0.01);
    for (double db : RemovedPerBand(*in, *none)) EXPECT_TRUE(std::isinf(db) && db > 0);
    for (double db : RemovedPerBand(*none, *none)) EXPECT_TRUE(std::isnan(db));
}

}  // namespace
