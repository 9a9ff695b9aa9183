// The command-line program's own parsing and arithmetic: times as typed, the capture
// passage checked against the file, and the print's levels in dBFS.
#include <cmath>
#include <complex>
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

}  // namespace
