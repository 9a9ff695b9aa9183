// The reduction limit and the presets through the real program: the limit as an exact mix
// of the input under the filter's output in every stream layout; the presets' values as
// the filter stores them and their place beneath --settings and the options.
#include <sndfile.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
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
        const std::vector<std::string> base = {
            "clean", in,       out, "--noiseprint", print, "--channels", c.mode, "--preset",
            "none",  "--rule", "1", "--noise-db",   "6",   "-q"};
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
        // The print captured the way the channels are cleaned.
        std::vector<std::string> capture = {"capture",      in,    "--end", "0.5",
                                            "--noiseprint", print, "-q"};
        if (!c.extra.empty() && c.extra[0] == "--channels")
            capture.insert(capture.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(Run(capture).status, 0);
        auto clean = [&](const std::string& out, std::vector<std::string> more) {
            std::vector<std::string> args = {"clean", "--noiseprint", print, "--preset",
                                             "none",  "--rule",       "8",   "-q"};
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

// The record's fields for rule, frame size, window, hop, overlap count, noise factor and
// alpha, the bands flat; factors as the page stores them (x 1000, truncated).
// A power factor of `db` on the 0.2 dB steps, as the record holds it (times 1000).
long RecordFactor(double db) {
    const float factor = static_cast<float>(std::pow(10.0, double(float(db / 0.2) * 0.2f * 0.1f)));
    return static_cast<long>(factor * 1000.0f);
}

std::vector<long> RecordOf(int rule, int frame, int window, int hop, int count, double noiseDb,
                           const std::array<double, 25>& bandDb = {}) {
    std::vector<long> f = {0,
                           rule,
                           frame,
                           window,
                           hop,
                           count,
                           RecordFactor(noiseDb),
                           static_cast<long>(0.98f * 1000.0f)};
    for (double db : bandDb) f.push_back(RecordFactor(db));
    return f;
}

// Bands 1 to `upTo` at `low` dB, the rest at `high` dB.
std::array<double, 25> Bands(double low, int upTo, double high) {
    std::array<double, 25> db{};
    for (int b = 0; b < 25; ++b) db[static_cast<size_t>(b)] = b < upTo ? low : high;
    return db;
}

class PresetFixture : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        WriteAudio(in, Rate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                   NoisyTones(Rate, 1, 2 * Rate, Rate, 0.05f));
    }
    const std::string in = Path("in.wav"), print = Path("p.dat");
};

// Each preset's values, as documented: the capture runs at its frame size, the filter
// stores its settings, and its output is that of the same values given one by one (with
// its limit, or none).
TEST_F(PresetFixture, PresetsAreTheirDocumentedValues) {
    struct Case {
        const char* name;
        int rule, frame;
        double noiseDb;
        std::optional<double> limit;
        std::array<double, 25> bandDb;
    } cases[] = {
        {"speech", 1, 4096, 6.2, 23.0, Bands(1.6, 17, 2.6)},
        {"gentle", 4, 4096, 3.0, 15.0, {}},
        {"strong", 1, 4096, 6.2, 40.0, Bands(4.2, 25, 0)},
        {"hum", 1, 8192, 6.2, 30.0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult r = Run({"capture", in, "--end", "1", "--noiseprint", print, "--preset", c.name});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("frame size " + std::to_string(c.frame)), std::string::npos) << r.out;
        EXPECT_NE(r.err.find("\n  preset " + std::string(c.name) + "\n"), std::string::npos)
            << r.err;

        const std::string rec = Path("rec");
        r = Run({"clean", in, Path("preset.wav"), "--noiseprint", print, "--preset", c.name,
                 "--save-settings", rec});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(DecodeRecord(Slurp(rec)),
                  RecordOf(c.rule, c.frame, 0, c.frame / 4, 4, c.noiseDb, c.bandDb));
        char limit[32] = "";
        if (c.limit) std::snprintf(limit, sizeof limit, "lowers at most %g dB\n", *c.limit);
        EXPECT_EQ(r.err.find("lowers at most") != std::string::npos, c.limit.has_value()) << r.err;
        if (c.limit) {
            EXPECT_NE(r.err.find(limit), std::string::npos) << r.err;
        }

        std::vector<std::string> spelled = {"clean",
                                            in,
                                            Path("spelled.wav"),
                                            "--noiseprint",
                                            print,
                                            "--preset",
                                            "none",
                                            "--rule",
                                            std::to_string(c.rule),
                                            "--noise-db",
                                            std::to_string(c.noiseDb),
                                            "--frame",
                                            std::to_string(c.frame),
                                            "--overlap",
                                            "75",
                                            "--window",
                                            "hanning",
                                            "--alpha",
                                            "0.98",
                                            "-q"};
        if (c.limit) spelled.insert(spelled.end(), {"--reduce-max", std::to_string(*c.limit)});
        for (int b = 1; b <= 25; ++b)
            if (c.bandDb[static_cast<size_t>(b - 1)] != 0)
                spelled.insert(
                    spelled.end(),
                    {"--band", std::to_string(b) + "=" +
                                   std::to_string(c.bandDb[static_cast<size_t>(b - 1)])});
        r = Run(spelled);
        ASSERT_EQ(r.status, 0) << r.err;
        // The samples (a float WAV's peak chunk carries the time it was written). --preset
        // none keeps the filter's own start and end of stream, which a preset's run moves
        // onto a lead-in and a lead-out: the middle is the same, within what the rules'
        // memory of their first frames leaves.
        const std::vector<float> a = ReadAudio(Path("spelled.wav")).f;
        const std::vector<float> b = ReadAudio(Path("preset.wav")).f;
        ASSERT_EQ(a.size(), b.size());
        float worst = 0;
        for (size_t i = a.size() / 4; i < 3 * a.size() / 4; ++i)
            worst = std::max(worst, std::fabs(a[i] - b[i]));
        EXPECT_LT(worst, 1e-5f);
    }
}

// preset < --settings < options: a record replaces every value of the preset but its
// limit, which the record does not hold; the options replace the record's. A record
// without --preset is a whole setting: no preset, no limit.
TEST_F(PresetFixture, SettingsAndOptionsOverridePresets) {
    ASSERT_EQ(Run({"capture", in, "--end", "1", "--noiseprint", print, "-q"}).status, 0);
    const std::string rec0 = Path("rec0"), rec1 = Path("rec1"), out = Path("out.wav");
    ASSERT_EQ(Run({"clean", in, out, "--noiseprint", print, "--preset", "none", "--rule", "6",
                   "--frame", "2048", "--overlap", "50", "--save-settings", rec0, "-q"})
                  .status,
              0);
    RunResult r = Run({"clean", in, out, "--noiseprint", print, "--preset", "hum", "--settings",
                       rec0, "--noise-db", "1", "--save-settings", rec1});
    ASSERT_EQ(r.status, 0) << r.err;
    // The record's window is the filter's own (blackman-harris), not the preset's.
    EXPECT_EQ(DecodeRecord(Slurp(rec1)), RecordOf(6, 2048, 2, 1024, 2, 1.0));
    EXPECT_NE(r.err.find("\n  preset hum, overridden by --settings and --noise-db\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("lowers at most 30 dB\n"), std::string::npos) << r.err;

    r = Run({"clean", in, out, "--noiseprint", print, "--settings", rec0});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("\n  no preset"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("lowers at most"), std::string::npos) << r.err;
}

// clean without --frame runs at its print's frame size, whatever the preset's; the summary
// says where the frame size came from.
TEST_F(PresetFixture, CleanFollowsThePrintsFrameSize) {
    ASSERT_EQ(
        Run({"capture", in, "--end", "1", "--noiseprint", print, "--frame", "2048", "-q"}).status,
        0);
    const std::string rec = Path("rec");
    RunResult r =
        Run({"clean", in, Path("out.wav"), "--noiseprint", print, "--save-settings", rec});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(DecodeRecord(Slurp(rec)), RecordOf(1, 2048, 0, 512, 4, 6.2, Bands(1.6, 17, 2.6)));
    EXPECT_NE(r.err.find("\n  preset speech; frame size 2048 from the noise print\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
}

// The demo shows every preset, and the other programs only where they are: without them
// on PATH it runs as before; a sox that is there gets its arguments as they are, without
// a shell, however odd the directory's name, and one that fails is reported as failed.
TEST_F(PresetsTest, DemoShowsPresetsAndRunsPeersOnlyWhenPresent) {
    const std::string module = ZiridoModuleDir() + "/voruziR4.so";
    const std::string demo = Path("demo dir 'quoted' $HOME");
    RunResult r = Run({"demo", demo, "--module", module}, "", {"PATH=/nonexistent"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"speech", "gentle", "strong", "hum", "none"}) {
        EXPECT_NE(r.out.find(std::string("\n") + name + ": "), std::string::npos) << r.out;
        EXPECT_TRUE(fs::exists(demo + "/preset-" + name + ".wav")) << name;
    }
    EXPECT_EQ(r.out.find("sox noisered"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("ffmpeg afftdn"), std::string::npos) << r.out;

    fs::create_directory(Path("bin"));
    const std::string sox = Path("bin/sox"), log = Path("sox.log");
    {
        std::FILE* f = std::fopen(sox.c_str(), "w");
        std::fprintf(f, "#!/bin/sh\nprintf '%%s\\n' \"$@\" >> '%s'\nexit 1\n", log.c_str());
        std::fclose(f);
    }
    fs::permissions(sox, fs::perms::owner_all);
    r = Run({"demo", demo, "--module", module}, "", {"PATH=" + Path("bin")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("sox noisered 0.21"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" failed\n"), std::string::npos) << r.out;
    // The profile is taken first; a failed step ends the peer's run.
    EXPECT_EQ(Slurp(log), demo + "/lead-in.wav\n-n\nnoiseprof\n" + demo + "/sox.prof\n");
}

}  // namespace
