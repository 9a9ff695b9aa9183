// End-to-end tests of batches (clean -d DIR, capture over several inputs), print sets with
// a print per channel, the frame size taken from the print, and the failure of a clean
// without a print. They run build/bin/zirido on small files.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "test_signals.h"

namespace fs = std::filesystem;

namespace {

constexpr int Rate = 44100;
const int Float = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
const int Pcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The same audio (float WAV files carry the time they were written, so bytes differ).
bool SameAudio(const std::string& a, const std::string& b) {
    const Audio x = ReadAudio(a), y = ReadAudio(b);
    return x.Frames() > 0 && x.rate == y.rate && x.channels == y.channels && x.format == y.format &&
           x.f == y.f && x.s == y.s;
}

// The settings record's field `index` (33 fields of 12 UTF-16 units, "%011d ").
long RecordField(const std::string& record, size_t index) {
    std::string text;
    for (size_t i = 0; i < 24 && index * 24 + i < record.size(); i += 2)
        text += record[index * 24 + i];
    return std::strtol(text.c_str(), nullptr, 10);
}
constexpr size_t FrameSizeField = 2;

// Frames [from, to) of an interleaved file's values.
std::vector<float> Slice(const std::vector<float>& v, int channels, int64_t from, int64_t to) {
    return {v.begin() + from * channels, v.begin() + to * channels};
}

class BatchTest : public CliTest {
protected:
    // A noise-only second, then tones, mono or stereo; `print` captured from that second.
    void MakeInputAndPrint(const std::string& in, int channels, const std::string& print,
                           const std::vector<std::string>& extra = {}) {
        WriteAudio(in, Rate, channels, Float, NoisyTones(Rate, channels, 2 * Rate, Rate, 0.03f));
        std::vector<std::string> args = {"capture", in, "--end", "1", "--noiseprint", print, "-q"};
        args.insert(args.end(), extra.begin(), extra.end());
        RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

// Every input lands in DIR under its own name (DIR made when missing), exactly as a
// single clean writes it; a bad input is named and the others are still written; the
// status says that one failed. The number of files at once changes no output.
TEST_F(BatchTest, BatchCleansEachInputAndReportsFailures) {
    const std::string print = Path("print.dat");
    ASSERT_NO_FATAL_FAILURE(MakeInputAndPrint(Path("a.wav"), 1, print));
    WriteAudio(Path("b.wav"), Rate, 2, Pcm16, NoisyTones(Rate, 2, Rate + 999, 0, 0.03f));
    fs::create_directory(Path("sub"));
    WriteAudio(Path("sub/c.flac"), Rate, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
               NoisyTones(Rate, 1, Rate / 2, 0, 0.03f));
    std::ofstream(Path("bad.wav")) << "not audio\n";
    const std::vector<std::string> names = {"a.wav", "b.wav", "c.flac"};

    RunResult one = Run({"clean", "-d", Path("out1/deeper"), Path("a.wav"), Path("bad.wav"),
                         Path("b.wav"), Path("sub/c.flac"), "--noiseprint", print, "-j", "1"});
    EXPECT_EQ(one.status, 2) << one.err;
    EXPECT_TRUE(Has(one.err, "bad.wav")) << one.err;
    std::string quoted(1, '\'');
    quoted.append(Path("a.wav")).push_back('\'');
    EXPECT_FALSE(Has(one.err, quoted)) << one.err;  // named in no error
    EXPECT_FALSE(fs::exists(Path("out1/deeper/bad.wav")));
    for (const char* name : {"a.wav", "b.wav", "sub/c.flac"})
        EXPECT_TRUE(Has(one.out, Path(name))) << one.out;

    RunResult all = Run({"clean", Path("a.wav"), Path("b.wav"), Path("sub/c.flac"), "-q",
                         "--noiseprint", print, "--output-dir", Path("out2")});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(all.out, "");

    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string in = name == "c.flac" ? Path("sub/c.flac") : Path(name);
        const std::string single = Path("single-" + name);
        RunResult r = Run({"clean", in, single, "--noiseprint", print, "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(SameAudio(Path("out1/deeper/" + name), single));
        EXPECT_TRUE(SameAudio(Path("out2/" + name), single));
    }
    EXPECT_EQ(Others({"a.wav", "b.wav", "sub", "bad.wav", "print.dat", "print.dat.info", "out1",
                      "out2", "single-a.wav", "single-b.wav", "single-c.flac", "zirido"}),
              std::vector<std::string>{});
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator(Path("out2")))
        written.push_back(e.path().filename());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, names);  // no temporary file left
}

// Faults of the whole batch are found before anything is written: no output directory
// is made and no file appears.
TEST_F(BatchTest, BatchCommandLineFaultsWriteNothing) {
    const std::string print = Path("print.dat");
    ASSERT_NO_FATAL_FAILURE(MakeInputAndPrint(Path("a.wav"), 1, print));
    fs::create_directory(Path("x"));
    fs::copy_file(Path("a.wav"), Path("x/a.wav"));
    const std::string out = Path("out");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"clean", "-d", out, Path("a.wav"), Path("x/a.wav"), "--noiseprint", print}, 1, "x/a.wav"},
        {{"clean", "-d", Path("x"), Path("x/a.wav"), "--noiseprint", print}, 1, "over itself"},
        {{"clean", "-d", out, "-", "--noiseprint", print}, 1, "standard input"},
        {{"clean", "-d", out, Path("a.wav"), "-j", "0", "--noiseprint", print}, 1, "--jobs"},
        {{"clean", Path("a.wav"), Path("b.wav"), "-j", "2", "--noiseprint", print}, 1, "-d DIR"},
        {{"clean", "-d", out, "--noiseprint", print}, 1, "usage"},
        // An existing file where the directory should be is a mistake in the command line.
        {{"clean", "-d", Path("a.wav"), Path("x/a.wav"), "--noiseprint", print},
         1,
         "not a directory"},
        {{"clean", "-d", out, Path("a.wav")}, 2, "zirido capture"},
        {{"capture", Path("a.wav"), "-d", out}, 1, "does not apply"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        RunResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(Has(r.err, c.message)) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_EQ(Others({"a.wav", "x", "print.dat", "print.dat.info", "zirido"}),
                  std::vector<std::string>{});
        EXPECT_EQ(fs::file_size(Path("x/a.wav")), fs::file_size(Path("a.wav")));
    }
}

// Cleaning with a rule that needs a print and none in force fails (status 2, with how
// to capture one) and writes nothing; rule 0 and "keep only noise" need no print.
TEST_F(BatchTest, CleanWithoutPrintFails) {
    fs::create_directory(Path("mod"));
    const std::string module = Path("mod/voruziR4.so");
    fs::copy_file(ZiridoModuleDir() + "/voruziR4.so", module);
    const std::string in = Path("in.wav"), out = Path("out.wav");
    WriteAudio(in, Rate, 2, Pcm16, NoisyTones(Rate, 2, 20000, 0, 0.05f));
    struct Case {
        std::vector<std::string> extra;
        int status;
    } cases[] = {
        {{}, 2},
        {{"--rule", "E", "--channels", "interleaved"}, 2},
        {{"--rule", "0"}, 0},
        {{"--keep-noise"}, 0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"clean", in, out, "--module", module, "-q"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        SCOPED_TRACE(testing::PrintToString(c.extra));
        RunResult r = Run(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(fs::exists(out), c.status == 0);
        if (c.status != 0) {
            EXPECT_TRUE(Has(r.err, "no noise print")) << r.err;
            EXPECT_TRUE(Has(r.err, "zirido capture FILE --start S --end S")) << r.err;
            EXPECT_TRUE(Has(r.err, "--noiseprint FILE")) << r.err;
        }
        fs::remove(out);
    }
}

// Without --frame the clean runs at the frame size the print was captured with (seen in
// the settings record it saves), silently; --frame still decides, the print converted to
// it, which the summary says.
TEST_F(BatchTest, PrintDecidesTheFrameSize) {
    const std::string in = Path("in.wav"), print = Path("print.dat");
    for (const char* frame : {"1024", "8192"}) {
        SCOPED_TRACE(frame);
        ASSERT_NO_FATAL_FAILURE(MakeInputAndPrint(in, 1, print, {"--frame", frame}));
        RunResult r = Run({"clean", in, Path("o.wav"), "--noiseprint", print, "--save-settings",
                           Path("s.rec"), "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(RecordField(Slurp(Path("s.rec")), FrameSizeField), std::atol(frame));
        EXPECT_FALSE(Has(r.err, "frame size")) << r.err;

        r = Run({"clean", in, Path("o.wav"), "--noiseprint", print, "--frame", "2048",
                 "--save-settings", Path("s.rec")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(RecordField(Slurp(Path("s.rec")), FrameSizeField), 2048);
        EXPECT_TRUE(Has(r.err, std::string("captured at frame size ") + frame +
                                   ", was converted to frame size 2048"))
            << r.err;
    }
}

// One print over several inputs is the print of their passages one after the other:
// byte for byte the print of a file that holds those passages in a row.
TEST_F(BatchTest, CaptureOverSeveralInputs) {
    const int channels = 2;
    const std::vector<float> a = NoisyTones(Rate, channels, 3 * Rate, Rate, 0.02f);
    std::vector<float> b = NormalNoise(static_cast<size_t>(2 * Rate * channels), 0.05f, 77);
    WriteAudio(Path("a.wav"), Rate, channels, Float, a);
    WriteAudio(Path("b.wav"), Rate, channels, Float, b);
    struct Case {
        std::vector<std::string> range;
        int64_t from, to;  // of each input, frames; -1: to its end
    } cases[] = {
        {{"--end", "1"}, 0, Rate},
        {{"--start", "0.25", "--end", "0.75"}, Rate / 4, 3 * Rate / 4},
        {{}, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.range));
        std::vector<float> joined = Slice(a, channels, c.from, c.to < 0 ? 3 * Rate : c.to);
        std::vector<float> tail = Slice(b, channels, c.from, c.to < 0 ? 2 * Rate : c.to);
        joined.insert(joined.end(), tail.begin(), tail.end());
        WriteAudio(Path("joined.wav"), Rate, channels, Float, joined);

        std::vector<std::string> args = {"capture", Path("a.wav"), Path("b.wav"), "--noiseprint",
                                         Path("two.dat")};
        args.insert(args.end(), c.range.begin(), c.range.end());
        RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Has(r.out, "2 inputs")) << r.out;
        r = Run({"capture", Path("joined.wav"), "--noiseprint", Path("one.dat"), "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* suffix : {"", ".ch1", ".ch2"}) {
            SCOPED_TRACE(suffix);
            const std::string two = Slurp(Path(std::string("two") + suffix + ".dat"));
            ASSERT_FALSE(two.empty());
            EXPECT_TRUE(two == Slurp(Path(std::string("one") + suffix + ".dat")));
        }
    }

    // One print covers one kind of stream.
    WriteAudio(Path("c.wav"), 48000, channels, Float, b);
    RunResult r = Run({"capture", Path("a.wav"), Path("c.wav"), "--noiseprint", Path("x.dat")});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r.err, "c.wav")) << r.err;
    EXPECT_FALSE(fs::exists(Path("x.dat")));
}

// A split capture keeps a print per channel beside the main one; a later capture of fewer
// channels takes the old channel prints away; print show lists them, print reset removes
// the whole set.
TEST_F(BatchTest, PrintSetNaming) {
    struct Case {
        const char* main;
        const char* channel2;
    } cases[] = {
        {"noise.dat", "noise.ch2.dat"},
        {"noise", "noise.ch2"},
        {"v.1/noise", "v.1/noise.ch2"},
        {"p.v2.txt", "p.v2.ch2.txt"},
    };
    fs::create_directory(Path("v.1"));
    WriteAudio(Path("st.wav"), Rate, 2, Float, NoisyTones(Rate, 2, Rate, Rate, 0.03f));
    WriteAudio(Path("mono.wav"), Rate, 1, Float, NoisyTones(Rate, 1, Rate, Rate, 0.03f));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.main);
        const std::string main = Path(c.main), ch2 = Path(c.channel2);
        RunResult r = Run({"capture", Path("st.wav"), "--noiseprint", main});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(main));
        EXPECT_TRUE(fs::exists(ch2));
        EXPECT_TRUE(Has(r.out, ch2)) << r.out;
        r = Run({"print", "--noiseprint", main});
        EXPECT_TRUE(Has(r.out, "channel 2:")) << r.out;
        EXPECT_TRUE(Has(r.out, "noise print:  " + ch2)) << r.out;
        r = Run({"capture", Path("mono.wav"), "--noiseprint", main, "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(fs::exists(ch2));
        fs::remove(main);
    }

    // The user's own: vidivo.dat and vidivo.ch<N>.dat; reset takes all of them.
    const std::string user = Path("zirido/data/zirido/");  // the tests' data home
    RunResult r = Run({"capture", Path("st.wav"), "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"vidivo.dat", "vidivo.ch1.dat", "vidivo.ch2.dat"})
        EXPECT_TRUE(fs::exists(user + name)) << name;
    EXPECT_FALSE(fs::exists(user + "vidivo.ch3.dat"));
    r = Run({"print", "reset"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"vidivo.dat", "vidivo.ch1.dat", "vidivo.ch2.dat"})
        EXPECT_FALSE(fs::exists(user + name)) << name;
}

// Each channel print of a passage is the print of that channel alone, byte for byte (the
// capture reads the input's channels once and keeps them for every channel's print).
TEST_F(BatchTest, ChannelPrintsAreEachChannelsOwn) {
    const int channels = 3;
    const int64_t frames = 3 * Rate;
    std::vector<float> all = NoisyTones(Rate, channels, frames, frames, 0.02f);
    for (int64_t i = 0; i < frames; ++i)  // a different level in each channel
        for (int c = 0; c < channels; ++c) all[static_cast<size_t>(i * channels + c)] *= 1.0f + c;
    WriteAudio(Path("three.wav"), Rate, channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16, all);
    RunResult r = Run({"capture", Path("three.wav"), "--start", "0.5", "--end", "2.25",
                       "--noiseprint", Path("set.dat"), "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    for (int c = 0; c < channels; ++c) {
        SCOPED_TRACE(c + 1);
        std::vector<float> one(static_cast<size_t>(frames));
        for (int64_t i = 0; i < frames; ++i)
            one[static_cast<size_t>(i)] = all[static_cast<size_t>(i * channels + c)];
        const std::string mono = Path("ch" + std::to_string(c + 1) + ".wav");
        WriteAudio(mono, Rate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, one);
        r = Run({"capture", mono, "--start", "0.5", "--end", "2.25", "--noiseprint",
                 Path("alone.dat"), "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Slurp(Path("alone.dat")) ==
                    Slurp(Path("set.ch" + std::to_string(c + 1) + ".dat")));
    }
}

double SnrDb(const std::vector<float>& clean, const std::vector<float>& out, int channel,
             int64_t from, int64_t to) {
    double signal = 0, error = 0;
    for (int64_t i = from; i < to; ++i) {
        const double s = clean[i * 2 + channel], e = out[i * 2 + channel] - s;
        signal += s * s;
        error += e * e;
    }
    return 10 * std::log10(signal / error);
}

// Hum on the left, hiss on the right: each channel cleaned with its own print ends up
// clearly closer to the clean signal than with the one print over both channels. A file
// whose channels the set does not match, or an interleaved run, uses the main print and
// says so.
TEST_F(BatchTest, ChannelPrintsCleanEachChannelBetter) {
    const int64_t quiet = Rate, frames = 4 * Rate;
    std::vector<float> clean(static_cast<size_t>(frames * 2)), noisy(clean.size());
    const std::vector<float> hiss = NormalNoise(static_cast<size_t>(frames), 0.04f, 9);
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / Rate;
        const double hum = 0.06 * std::sin(2 * M_PI * 50 * t) +
                           0.04 * std::sin(2 * M_PI * 150 * t) +
                           0.03 * std::sin(2 * M_PI * 250 * t);
        for (int c = 0; c < 2; ++c) {
            const float tone =
                i < quiet ? 0.0f
                          : static_cast<float>(0.15 * std::sin(2 * M_PI * (440 + 220 * c) * t) +
                                               0.05 * std::sin(2 * M_PI * 1800 * t));
            clean[i * 2 + c] = tone;
            noisy[i * 2 + c] = tone + (c == 0 ? static_cast<float>(hum) : hiss[i]);
        }
    }
    const std::string in = Path("in.wav");
    WriteAudio(in, Rate, 2, Float, noisy);
    RunResult r = Run(
        {"capture", in, "--end", "1", "--noiseprint", Path("set.dat"), "--preset", "none", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    fs::copy_file(Path("set.dat"), Path("shared.dat"));  // the main print alone

    r = Run(
        {"clean", in, Path("own.wav"), "--noiseprint", Path("set.dat"), "--preset", "none", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    r = Run({"clean", in, Path("shared.wav"), "--noiseprint", Path("shared.dat"), "--preset",
             "none", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The same through a batch.
    r = Run({"clean", "-d", Path("batch"), in, "--noiseprint", Path("set.dat"), "--preset", "none",
             "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(SameAudio(Path("batch/in.wav"), Path("own.wav")));

    const Audio own = ReadAudio(Path("own.wav")), shared = ReadAudio(Path("shared.wav"));
    ASSERT_EQ(own.Frames(), frames);
    ASSERT_EQ(shared.Frames(), frames);
    // Measured: about 10 dB on the hum, 3 dB on the hiss.
    const double leastGain[] = {6.0, 2.0};
    for (int c = 0; c < 2; ++c) {
        const double gain = SnrDb(clean, own.f, c, quiet + 4096, frames - 4096) -
                            SnrDb(clean, shared.f, c, quiet + 4096, frames - 4096);
        EXPECT_GT(gain, leastGain[c]) << "channel " << c + 1;
    }

    // A mono file: the main print, with a warning.
    WriteAudio(Path("mono.wav"), Rate, 1, Float, NoisyTones(Rate, 1, Rate, 0, 0.03f));
    r = Run({"clean", Path("mono.wav"), Path("m.wav"), "--noiseprint", Path("set.dat"), "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "1 channel, but the print set has 2 channel prints")) << r.err;
    r = Run({"clean", Path("mono.wav"), Path("m2.wav"), "--noiseprint", Path("shared.dat"), "-q"});
    EXPECT_TRUE(SameAudio(Path("m.wav"), Path("m2.wav")));
    // The channels cleaned together see a spectrum that a print captured channel by channel
    // does not describe: refused, with what to do.
    r = Run({"clean", in, Path("i.wav"), "--noiseprint", Path("set.dat"), "--channels",
             "interleaved", "-q"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r.err, "capture the print the way you clean")) << r.err;
    EXPECT_FALSE(fs::exists(Path("i.wav")));
}

}  // namespace
