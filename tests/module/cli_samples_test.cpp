// End-to-end tests of the sample path for every pair of formats and of the inputs the
// program takes: float output in float scale, values the filter cannot take, every value of
// a file processed alike (its start and its end), outputs exactly as long as their inputs,
// and inputs read once (pipes, devices) checked and bounded.
#include <signal.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"

namespace fs = std::filesystem;

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

bool HaveSox() { return std::system("command -v sox >/dev/null 2>&1") == 0; }

// A file's values as floats in float scale (16-bit files divided by 32768).
std::vector<float> Values(const std::string& path) {
    Audio a = ReadAudio(path);
    if (!a.s.empty()) {
        std::vector<float> v(a.s.size());
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(a.s[i]) / 32768.0f;
        return v;
    }
    return a.f;
}

int64_t FramesOf(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1;
    sf_close(f);
    return info.frames;
}

double Rms(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

class SamplesTest : public CliTest {
protected:
    // The program's per-user places are the test's own.
    RunResult Zirido(const std::vector<std::string>& args, const std::string& input = {},
                     std::vector<std::string> env = {}) {
        fs::create_directories(Path("home"));
        env.push_back("XDG_DATA_HOME=" + Path("data"));
        env.push_back("HOME=" + Path("home"));
        return Run(args, input, env);
    }

    // Runs the program with standard input fed by `chunk` (called for each 64 KB block)
    // until the program stops reading; returns its result and the bytes it took.
    RunResult Fed(const std::vector<std::string>& args,
                  const std::function<void(std::vector<char>&)>& chunk, uint64_t most,
                  uint64_t& taken) {
        int in[2];
        EXPECT_EQ(pipe(in), 0);
        const std::string out = Path(".fed-out"), err = Path(".fed-err");
        pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            close(in[0]);
            close(in[1]);
            std::vector<std::string> a{
                "sh", "-c", "exec \"$0\" \"$@\" >'" + out + "' 2>'" + err + "'", ZiridoProgram()};
            a.insert(a.end(), args.begin(), args.end());
            setenv("XDG_CACHE_HOME", dir.c_str(), 1);
            setenv("XDG_DATA_HOME", Path("data").c_str(), 1);
            setenv("HOME", Path("home").c_str(), 1);
            std::vector<char*> argv;
            for (auto& s : a) argv.push_back(s.data());
            argv.push_back(nullptr);
            execv("/bin/sh", argv.data());
            _exit(127);
        }
        close(in[0]);
        signal(SIGPIPE, SIG_IGN);
        taken = 0;
        std::vector<char> block(1 << 16);
        while (taken < most) {
            chunk(block);
            ssize_t n = write(in[1], block.data(), block.size());
            if (n <= 0) break;
            taken += static_cast<uint64_t>(n);
        }
        close(in[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        RunResult r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = Slurp(out);
        r.err = Slurp(err);
        return r;
    }
};

}  // namespace

// --float on a 16-bit input writes float samples in float scale, whatever the container
// and wherever the output goes (a file, standard output, a batch's directory).
TEST_F(SamplesTest, FloatOutputOfSixteenBitInputIsInFloatScale) {
    const std::string in = Path("in.wav");
    WriteAudio(in, 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
               NoisyTones(44100, 2, 30000, 0, 0.05f));
    const std::vector<float> input = Values(in);
    struct Case {
        std::vector<std::string> args;
        const char* output;  // what to read back
    } cases[] = {
        {{"clean", in, Path("o.wav"), "--float"}, "o.wav"},
        {{"clean", in, Path("o.aiff"), "--float"}, "o.aiff"},
        {{"clean", in, Path("o.caf"), "--float"}, "o.caf"},
        {{"clean", in, Path("o.w64"), "--float"}, "o.w64"},
        {{"clean", in, Path("o.au"), "--float"}, "o.au"},
        {{"clean", in, "-", "--float", "--type", "wav"}, ".stdout.wav"},
        {{"clean", "-d", Path("batch"), in, "--float"}, "batch/in.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = c.args;
        for (const char* extra : {"--rule", "0", "-q"}) args.push_back(extra);
        RunResult r = Zirido(args);
        ASSERT_EQ(r.status, 0) << r.err;
        if (std::string(c.output) == ".stdout.wav") {
            std::FILE* f = std::fopen(Path(c.output).c_str(), "wb");
            std::fwrite(r.out.data(), 1, r.out.size(), f);
            std::fclose(f);
        }
        Audio a = ReadAudio(Path(c.output));
        EXPECT_EQ(a.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
        std::vector<float> out = Values(Path(c.output));
        ASSERT_EQ(out.size(), input.size());
        double worst = 0;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::fabs(double(out[i]) - input[i]));
        EXPECT_LT(worst, 1e-4) << "rule 0 gives the input back in float scale";
    }
}

// Values the filter cannot take (not finite, or so large that a frame's power overflows
// single precision) enter it as 0 and are counted; finite input never gives non-finite
// output, in any mode, and the limit's mix and --keep-noise see the same values.
TEST_F(SamplesTest, ValuesTooLargeOrNotFiniteEnterAsZero) {
    std::vector<float> v = NoisyTones(44100, 1, 60000, 8192, 0.05f);
    WriteAudio(Path("quiet.wav"), 44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, v);
    ASSERT_EQ(Zirido({"capture", Path("quiet.wav"), "--end", "0.18", "--noiseprint",
                      Path("print.dat"), "-q"})
                  .status,
              0);
    struct Case {
        const char* name;
        std::vector<std::pair<size_t, float>> odd;  // position, value
        int count;                                  // values the warning counts
    } cases[] = {
        {"huge single values", {{20000, 1e20f}, {30001, -1e30f}, {40000, 3e38f}}, 3},
        {"a run just too large", {}, 4096},
        {"not finite", {{100, NAN}, {25000, INFINITY}}, 2},
        {"large but taken", {{20000, 1e15f}, {30000, -1e15f}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> odd = v;
        for (const auto& [at, value] : c.odd) odd[at] = value;
        if (c.odd.empty())
            for (size_t i = 30000; i < 34096; ++i) odd[i] = 2e15f;
        WriteAudio(Path("odd.wav"), 44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, odd);
        for (const std::vector<std::string>& mode :
             {std::vector<std::string>{"--rule", "3", "--frame", "16384"},
              std::vector<std::string>{"--rule", "7", "--frame", "1024"},
              std::vector<std::string>{"--keep-noise"}, std::vector<std::string>{}}) {
            std::vector<std::string> args{"clean", Path("odd.wav"), Path("out.wav"), "--noiseprint",
                                          Path("print.dat")};
            args.insert(args.end(), mode.begin(), mode.end());
            RunResult r = Zirido(args);
            ASSERT_EQ(r.status, 0) << r.err;
            if (c.count > 0)
                EXPECT_TRUE(Contains(r.err, "holds " + std::to_string(c.count) + " values that"))
                    << r.err;
            else
                EXPECT_FALSE(Contains(r.err, "taken as 0")) << r.err;
            int nonFinite = 0;
            for (float x : Values(Path("out.wav"))) nonFinite += !std::isfinite(x);
            EXPECT_EQ(nonFinite, 0) << (mode.empty() ? "default" : mode.front());
        }
    }
}

// Every value of a file comes out processed like the rest: rule 0 gives the input back
// within rounding from the first value to the last, for each kind of stream; the end is
// cleaned like the middle. --preset none keeps the filter's own start, in which the first
// eighth of a frame is muted.
TEST_F(SamplesTest, EveryValueIsProcessedFromTheFirstToTheLast) {
    struct Case {
        int format, channels;
        std::vector<std::string> extra;
    } cases[] = {
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, {"--frame", "4096"}},
        {SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, {"--frame", "16384", "--overlap", "67"}},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, {"--frame", "1024"}},
        {SF_FORMAT_WAV | SF_FORMAT_FLOAT, 3, {"--channels", "interleaved", "--frame", "2048"}},
        {SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, {"--channels", "interleaved"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels " + c.extra.back());
        const std::string in =
            Path("in" + std::to_string(&c - cases) +
                 ((c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ? ".flac" : ".wav"));
        WriteAudio(in, 44100, c.channels, c.format, NoisyTones(44100, c.channels, 50001, 0, 0.05f));
        const std::vector<float> input = Values(in);
        std::vector<std::string> args{"clean", in, Path("out.wav"), "--rule", "0", "-q"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        RunResult r = Zirido(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<float> out = Values(Path("out.wav"));
        ASSERT_EQ(out.size(), input.size());
        size_t first = out.size();
        for (size_t i = 0; i < out.size() && first == out.size(); ++i)
            if (std::fabs(out[i] - input[i]) > 1e-4) first = i;
        EXPECT_EQ(first, out.size()) << "value " << first << " differs";
    }

    // The filter exactly as it is: its first block starts muted.
    const std::string in = Path("in0.wav");
    RunResult r = Zirido({"clean", in, Path("none.wav"), "--preset", "none", "--rule", "0",
                          "--frame", "4096", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<float> none = Values(Path("none.wav"));
    for (size_t i = 0; i < 4096 / 8; ++i) ASSERT_EQ(none[i], 0.0f) << i;

    // Steady noise cleaned against its own print: the last values are lowered like those
    // in the middle, not handed on as they came.
    WriteAudio(Path("noise.wav"), 44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
               NoisyTones(44100, 1, 100000, 100000, 0.1f));
    ASSERT_EQ(
        Zirido({"capture", Path("noise.wav"), "--noiseprint", Path("noise.dat"), "-q"}).status, 0);
    for (const char* frame : {"1024", "4096", "16384"}) {
        SCOPED_TRACE(std::string("frame ") + frame);
        r = Zirido({"clean", Path("noise.wav"), Path("quiet.wav"), "--noiseprint",
                    Path("noise.dat"), "--rule", "1", "--frame", frame, "--reduce-max", "20",
                    "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<float> q = Values(Path("quiet.wav"));
        ASSERT_EQ(q.size(), 100000u);
        const double middle = Rms(q, 40000, 60000);
        EXPECT_LT(Rms(q, 0, 1500), 2 * middle);
        EXPECT_LT(Rms(q, q.size() - 1500, q.size()), 2 * middle);
    }
}

// Outputs are exactly as long as their inputs in every format, or refused: a codec that
// stores whole blocks (IMA ADPCM) would pad an input of blocks of another size.
TEST_F(SamplesTest, OutputsAreExactlyAsLongAsTheirInputs) {
    struct Case {
        const char* name;
        int format;
        int channels;
    } cases[] = {
        {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2},
        {"ms.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 1},
        {"gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1},
        {"g721.au", SF_FORMAT_AU | SF_FORMAT_G721_32, 1},
        {"ulaw.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 2},
        {"alac.caf", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 2},
        {"vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2},
        {"pcm.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAudio(Path(c.name), 8000, c.channels, c.format,
                   NoisyTones(8000, c.channels, 9001, 0, 0.05f));
        const int64_t frames = FramesOf(Path(c.name));
        const std::string out =
            Path(std::string("out.") + fs::path(c.name).extension().string().substr(1));
        RunResult r = Zirido({"clean", Path(c.name), out, "--rule", "0", "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(FramesOf(out), frames);
    }

    if (!HaveSox()) GTEST_SKIP() << "sox is not installed";
    // sox's IMA ADPCM blocks are shorter than libsndfile's.
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + Path("pcm.wav") +
                           "' synth 30000s sine 440 vol 0.3 2>/dev/null && sox '" +
                           Path("pcm.wav") + "' -e ima-adpcm '" + Path("sox-ima.wav") + "'")
                              .c_str()),
              0);
    const int64_t frames = FramesOf(Path("sox-ima.wav"));
    RunResult r = Zirido({"clean", Path("sox-ima.wav"), Path("padded.wav"), "--rule", "0"});
    if (frames % 2041 != 0) {
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, "stores whole blocks of 2041 frames")) << r.err;
        EXPECT_FALSE(fs::exists(Path("padded.wav")));
    }
    r = Zirido({"clean", Path("sox-ima.wav"), Path("pcm-out.wav"), "--rule", "0", "--bits", "16"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FramesOf(Path("pcm-out.wav")), frames);
}

// Inputs read once (standard input, devices) must begin like a sound file and are kept
// only up to the spool limit: endless or foreign streams are refused after a few bytes.
TEST_F(SamplesTest, InputsReadOnceAreCheckedAndBounded) {
    RunResult r = Zirido({"clean", "/dev/zero", Path("out.wav"), "--rule", "0"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "'/dev/zero': it does not begin like a sound file")) << r.err;
    EXPECT_FALSE(fs::exists(Path("out.wav")));

    std::mt19937 random(7);
    struct Case {
        const char* name;
        std::function<void(std::vector<char>&)> chunk;
    } cases[] = {
        {"yes",
         [](std::vector<char>& b) {
             for (size_t i = 0; i < b.size(); ++i) b[i] = i % 2 ? '\n' : 'y';
         }},
        {"random bytes",
         [&](std::vector<char>& b) {
             for (char& x : b) x = static_cast<char>(random() & 0xFF);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint64_t taken = 0;
        r = Fed({"clean", "-", Path("out.wav"), "--rule", "0"}, c.chunk, uint64_t{300} << 20,
                taken);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Contains(r.err, "standard input: it does not begin like a sound file"))
            << r.err;
        EXPECT_LT(taken, uint64_t{16} << 20) << "the program read on after the first bytes";
    }

    // A sound file through a pipe, within and beyond the spool limit: one that is read
    // whole first (CAF; WAV is read as it arrives).
    WriteAudio(Path("in.caf"), 44100, 1, SF_FORMAT_CAF | SF_FORMAT_PCM_16,
               NoisyTones(44100, 1, 100000, 0, 0.05f));
    const std::string wav = Slurp(Path("in.caf"));
    auto piped = [&] {
        size_t at = 0;
        uint64_t taken = 0;
        return Fed(
            {"clean", "-", Path("out.wav"), "--rule", "0", "-q"},
            [&](std::vector<char>& b) {
                const size_t n = std::min<size_t>(1 << 16, wav.size() - at);
                b.assign(wav.begin() + static_cast<ptrdiff_t>(at),
                         wav.begin() + static_cast<ptrdiff_t>(at + n));
                at += n;
            },
            wav.size(), taken);
    };
    setenv("ZIRIDO_SPOOL_LIMIT", "64K", 1);
    r = piped();
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "holds more than 64 KB")) << r.err;
    EXPECT_TRUE(Contains(r.err, "ZIRIDO_SPOOL_LIMIT")) << r.err;
    setenv("ZIRIDO_SPOOL_LIMIT", "1M", 1);
    r = piped();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(FramesOf(Path("out.wav")), 100000);
    setenv("ZIRIDO_SPOOL_LIMIT", "lots", 1);
    r = piped();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "ZIRIDO_SPOOL_LIMIT must be a number of bytes")) << r.err;
    unsetenv("ZIRIDO_SPOOL_LIMIT");
}
