// The reduction limit through the real program: an exact mix of the input under the
// filter's output in every stream layout.
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"

namespace fs = std::filesystem;

namespace {

constexpr int Rate = 44100;

// Steady tones on every channel, a different pitch on each, each at the centre of a bin
// of the capture's 4096-value frames: the same power in every frame, so a print of it
// holds exactly what every frame brings.
std::vector<float> Tones(int channels, int64_t frames) {
    std::vector<float> v(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[i * channels + c] =
                static_cast<float>(0.3 * std::sin(2 * M_PI * (41 + 16 * c) * i / 4096.0));
    return v;
}

// Values of a file as floats on the 16-bit or float scale it was written in.
std::vector<double> Values(const Audio& a) {
    std::vector<double> v;
    if (!a.s.empty())
        for (short s : a.s) v.push_back(s);
    else
        for (float f : a.f) v.push_back(f);
    return v;
}

double EnergyDb(const std::vector<double>& in, const std::vector<double>& out, size_t from,
                size_t to) {
    double a = 0, b = 0;
    for (size_t i = from; i < to; ++i) {
        a += in[i] * in[i];
        b += out[i] * out[i];
    }
    return 10 * std::log10(b / a);
}

using PresetsTest = CliTest;

// A tone that the print holds whole is removed by rule 1 at +6 dB (its gain is 0); with
// the limit it comes out at -DB exactly: the filter neither delays nor shifts it, so the
// mixed-in input is the only thing left.
TEST_F(PresetsTest, ToneInThePrintComesOutAtTheLimit) {
    struct Case {
        int channels, subtype;
        const char* mode;
        double db;
    } cases[] = {
        {1, SF_FORMAT_PCM_16, "split", 20.0},
        {2, SF_FORMAT_FLOAT, "split", 6.0},
        {2, SF_FORMAT_PCM_16, "interleaved", 12.5},
        {1, SF_FORMAT_FLOAT, "split", 40.0},
    };
    const int64_t frames = 3 * Rate;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, subtype " << c.subtype << ", "
                                        << c.mode << ", " << c.db << " dB");
        const std::string in = Path("tone.wav"), print = Path("tone.dat"), out = Path("out.wav");
        WriteAudio(in, Rate, c.channels, SF_FORMAT_WAV | c.subtype, Tones(c.channels, frames));
        ASSERT_EQ(Run({"capture", in, "--noiseprint", print, "--channels", c.mode, "-q"}).status,
                  0);
        const std::vector<std::string> base = {"clean", in,           out,    "--noiseprint",
                                               print,   "--channels", c.mode, "--rule",
                                               "1",     "--noise-db", "6",    "-q"};
        const std::vector<double> x = Values(ReadAudio(in));
        // The middle, away from the blanked start and the last frame.
        const size_t from = 8192 * c.channels, to = x.size() - 8192 * c.channels;

        RunResult r = Run(base);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_LT(EnergyDb(x, Values(ReadAudio(out)), from, to), -(c.db + 10));

        std::vector<std::string> limited = base;
        limited.insert(limited.end(), {"--reduce-max", std::to_string(c.db)});
        r = Run(limited);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NEAR(EnergyDb(x, Values(ReadAudio(out)), from, to), -c.db, 0.1);
    }
}

// out = f in + (1 - f) filtered, value for value, in every way a stream can run: split and
// interleaved, 16-bit and float, through pipes and in a batch; with --keep-noise the
// output is what the limited run removes, (1 - f) times the part removed without it.
TEST_F(PresetsTest, LimitMixesTheInputUnderTheOutput) {
    struct Case {
        int channels, subtype;
        std::vector<std::string> extra;
        const char* how;  // "file", "pipe" or "batch"
    } cases[] = {
        {1, SF_FORMAT_FLOAT, {}, "file"},
        {2, SF_FORMAT_PCM_16, {}, "file"},
        {2, SF_FORMAT_FLOAT, {"--channels", "interleaved"}, "file"},
        {1, SF_FORMAT_PCM_16, {}, "pipe"},
        {2, SF_FORMAT_FLOAT, {}, "batch"},
        {1, SF_FORMAT_FLOAT, {"--keep-noise"}, "file"},
    };
    const double db = 14.0, f = std::pow(10.0, -db / 20);
    const int64_t frames = 2 * Rate + 777;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, subtype " << c.subtype << ", "
                                        << c.how << (c.extra.empty() ? "" : " " + c.extra[0]));
        const std::string in = Path("in.wav"), print = Path("p.dat");
        WriteAudio(in, Rate, c.channels, SF_FORMAT_WAV | c.subtype,
                   NoisyTones(Rate, c.channels, frames, Rate / 2, 0.05f));
        ASSERT_EQ(Run({"capture", in, "--end", "0.5", "--noiseprint", print, "-q"}).status, 0);
        auto clean = [&](const std::string& out, std::vector<std::string> more) {
            std::vector<std::string> args = {"clean", "--noiseprint", print, "--rule", "8", "-q"};
            args.insert(args.end(), c.extra.begin(), c.extra.end());
            args.insert(args.end(), more.begin(), more.end());
            RunResult r;
            if (std::string(c.how) == "pipe") {
                args.insert(args.end(), {"-", "-"});
                r = Run(args, in);
                std::FILE* file = std::fopen(out.c_str(), "wb");
                std::fwrite(r.out.data(), 1, r.out.size(), file);
                std::fclose(file);
            } else if (std::string(c.how) == "batch") {
                args.insert(args.end(), {"-d", Path(out + ".d"), in});
                r = Run(args);
                fs::rename(Path(out + ".d/in.wav"), out);
            } else {
                args.insert(args.end(), {in, out});
                r = Run(args);
            }
            ASSERT_EQ(r.status, 0) << r.err;
        };
        clean(Path("plain.wav"), {});
        clean(Path("limited.wav"), {"--reduce-max", "14"});
        const std::vector<double> x = Values(ReadAudio(in)),
                                  y = Values(ReadAudio(Path("plain.wav"))),
                                  z = Values(ReadAudio(Path("limited.wav")));
        ASSERT_EQ(y.size(), x.size());
        ASSERT_EQ(z.size(), x.size());
        const bool keep = !c.extra.empty() && c.extra[0] == "--keep-noise";
        // 16-bit: both outputs are rounded once.
        const double tolerance = c.subtype == SF_FORMAT_PCM_16 ? 1.0 + (1 - f) * 0.5 : 1e-6;
        double worst = 0;
        for (size_t i = 0; i < x.size(); ++i)
            worst = std::max(worst, std::fabs(z[i] - (1 - f) * y[i] - (keep ? 0.0 : f * x[i])));
        EXPECT_LE(worst, tolerance);
    }
}

}  // namespace
