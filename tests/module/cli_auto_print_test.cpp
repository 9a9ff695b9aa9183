// End-to-end tests of the automatic print (capture --auto, clean --auto-print): it finds
// the noise between the sounds of a file, it is the print the filter itself would capture
// from that noise, it refuses a file that holds no noise alone, and a clean with it is the
// clean with the same print captured first.
#include <sndfile.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "test_signals.h"

namespace fs = std::filesystem;

namespace {

using AutoPrintTest = CliTest;
constexpr double Pi = 3.14159265358979323846;

// A print file's values (the filter's format: a header line, the count, one value a line).
std::vector<double> ReadPrint(const std::string& path) {
    std::istringstream in(Slurp(path));
    std::string header;
    std::getline(in, header);
    size_t count = 0;
    in >> count;
    std::vector<double> v(count);
    for (double& x : v) in >> x;
    return in ? v : std::vector<double>{};
}

// A print's level in groups of 64 bins, dB: fine enough to show a tone or a missing hum
// line, coarse enough that two captures of the same noise agree within a fraction of a dB.
std::vector<double> GroupLevels(const std::vector<double>& print) {
    std::vector<double> db;
    for (size_t at = 0; at + 64 <= print.size(); at += 64) {
        double sum = 0;
        for (size_t k = at; k < at + 64; ++k) sum += print[k];
        db.push_back(10 * std::log10(sum / 64 + 1e-30));
    }
    return db;
}

// Steady coloured noise: white noise through a one-pole low-pass, plus 50 Hz hum with a
// harmonic, so that the print has a slope and two lines a wrong capture would blur.
std::vector<float> RoomNoise(int rate, int64_t frames, float level, uint32_t seed) {
    std::vector<float> v = NormalNoise(static_cast<size_t>(frames), level, seed);
    float y = 0;
    for (int64_t i = 0; i < frames; ++i) {
        y = 0.7f * y + 0.3f * v[static_cast<size_t>(i)];
        const double t = static_cast<double>(i) / rate;
        v[static_cast<size_t>(i)] =
            y + static_cast<float>(
                    level * (1.5 * std::sin(2 * Pi * 50 * t) + 0.5 * std::sin(2 * Pi * 150 * t)));
    }
    return v;
}

// "Words": bursts of two tones, `on` seconds long, `off` seconds apart, from `start` on.
void AddBursts(std::vector<float>& v, int rate, double start, double on, double off,
               float amplitude) {
    for (size_t i = 0; i < v.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        if (t < start || std::fmod(t - start, on + off) >= on) continue;
        v[i] += static_cast<float>(
            amplitude * (std::sin(2 * Pi * 440 * t) + 0.5 * std::sin(2 * Pi * 2200 * t)));
    }
}

std::vector<float> Interleave(const std::vector<std::vector<float>>& channels) {
    std::vector<float> v;
    for (size_t i = 0; i < channels[0].size(); ++i)
        for (const auto& c : channels) v.push_back(c[i]);
    return v;
}

// The automatic print of a file where the noise sounds only between the bursts is, group
// by group, the filter's own capture of that noise alone (its level and scaling as well as
// its shape), mono and per channel, split or interleaved; where the bursts sound (440 Hz,
// 2200 Hz) it holds no trace of them, not even of the soft ones.
TEST_F(AutoPrintTest, PrintOfThePausesIsTheFiltersCaptureOfTheNoise) {
    struct Case {
        const char* name;
        int rate;
        int channels;
        int format;
        std::vector<std::string> mode;  // --channels
    };
    const Case cases[] = {
        {"mono16", 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}},
        {"split", 48000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}},
        {"interleaved", 48000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {"--channels", "interleaved"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t frames = 8 * c.rate;
        // The second channel's noise is 6 dB down, so a channel print shows whose it is.
        std::vector<std::vector<float>> noise, noisy;
        for (int ch = 0; ch < c.channels; ++ch) {
            noise.push_back(RoomNoise(c.rate, frames, ch == 0 ? 0.01f : 0.005f, 11 + ch));
            noisy.push_back(RoomNoise(c.rate, frames, ch == 0 ? 0.01f : 0.005f, 21 + ch));
            // Loud words, and soft ones that lift their bands by some 10 dB only.
            AddBursts(noisy.back(), c.rate, 0.0, 0.7, 1.05, 0.2f);
            AddBursts(noisy.back(), c.rate, 1.05, 0.35, 1.4, 0.002f);
        }
        const std::string alone = Path(std::string(c.name) + "-noise.wav");
        const std::string words = Path(std::string(c.name) + "-words.wav");
        WriteAudio(alone, c.rate, c.channels, c.format, Interleave(noise));
        WriteAudio(words, c.rate, c.channels, c.format, Interleave(noisy));

        const std::string reference = Path(std::string(c.name) + "-ref.dat");
        const std::string automatic = Path(std::string(c.name) + "-auto.dat");
        std::vector<std::string> args{"capture", alone, "--noiseprint", reference, "-q"};
        args.insert(args.end(), c.mode.begin(), c.mode.end());
        RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        args = {"capture", "--auto", words, "--noiseprint", automatic};
        args.insert(args.end(), c.mode.begin(), c.mode.end());
        r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("quiet stretches of"), std::string::npos) << r.err;
        EXPECT_NE(r.out.find("quiet stretches,"), std::string::npos) << r.out;

        std::vector<std::pair<std::string, std::string>> pairs{{reference, automatic}};
        if (c.mode.empty() && c.channels > 1)
            for (const char* ch : {".ch1.dat", ".ch2.dat"})
                pairs.emplace_back(Path(std::string(c.name) + "-ref") + ch,
                                   Path(std::string(c.name) + "-auto") + ch);
        for (const auto& [ref, got] : pairs) {
            SCOPED_TRACE(got);
            const std::vector<double> want = GroupLevels(ReadPrint(ref));
            const std::vector<double> have = GroupLevels(ReadPrint(got));
            ASSERT_EQ(have.size(), want.size());
            ASSERT_FALSE(want.empty());
            for (size_t g = 0; g < want.size(); ++g)
                EXPECT_NEAR(have[g], want[g], 0.6) << "bins " << 64 * g << "-" << 64 * g + 63;
        }
        if (pairs.size() == 3) {
            // Each channel's print is its own noise's: 6 dB apart.
            const double ch1 = GroupLevels(ReadPrint(pairs[1].second))[5];
            const double ch2 = GroupLevels(ReadPrint(pairs[2].second))[5];
            EXPECT_NEAR(ch1 - ch2, 6.0, 0.6);
        }
    }
}

// A file without noise alone is refused, saying what to do, and the print in force stays
// as it was: speech-like sound without pauses, a file shorter than a print needs, digital
// silence, and a range (--start/--end) that holds only the sound of a file with pauses.
TEST_F(AutoPrintTest, FileWithoutNoiseAloneIsRefused) {
    const int rate = 16000;
    // Tones gliding in pitch and level every 80 ms, never resting, over the noise.
    std::vector<float> talk = NormalNoise(static_cast<size_t>(6 * rate), 0.003f, 5);
    for (size_t i = 0; i < talk.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const int syllable = static_cast<int>(t / 0.08);
        const double pitch = 150 + 40 * (syllable % 7), level = 0.05 + 0.04 * (syllable % 3);
        talk[i] += static_cast<float>(
            level * (std::sin(2 * Pi * pitch * t) + 0.6 * std::sin(2 * Pi * 3.1 * pitch * t)));
    }
    std::vector<float> paused = RoomNoise(rate, 6 * rate, 0.01f, 3);
    AddBursts(paused, rate, 2.0, 0.7, 0.35, 0.2f);
    struct Case {
        const char* name;
        std::vector<float> values;
        std::vector<std::string> range;
        const char* why;
    };
    const Case cases[] = {
        {"talk", talk, {}, "never rests near its floor"},
        {"short", NormalNoise(static_cast<size_t>(rate / 4), 0.01f, 7), {}, "it lasts 0.250 s"},
        {"silence", std::vector<float>(static_cast<size_t>(2 * rate), 0.0f), {}, "digital silence"},
        {"range", paused, {"--start", "2.0", "--end", "2.7"}, "from 2.000 s to 2.700 s"},
    };
    const std::string print = Path("kept.dat");
    WriteAudio(Path("lead.wav"), rate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
               RoomNoise(rate, rate, 0.01f, 9));
    ASSERT_EQ(Run({"capture", Path("lead.wav"), "--noiseprint", print, "-q"}).status, 0);
    const std::string before = Slurp(print), recordBefore = Slurp(print + ".info");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = Path(std::string(c.name) + ".wav");
        WriteAudio(in, rate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, c.values);
        std::vector<std::string> args{"capture", "--auto", in, "--noiseprint", print};
        args.insert(args.end(), c.range.begin(), c.range.end());
        RunResult r = Run(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("cannot take a noise print automatically"), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("--start S --end S"), std::string::npos) << r.err;
        EXPECT_EQ(Slurp(print), before);
        EXPECT_EQ(Slurp(print + ".info"), recordBefore);
        // clean --auto-print (which searches the whole file) refuses alike, before any output.
        if (!c.range.empty()) continue;
        r = Run({"clean", "--auto-print", in, Path("out.wav")});
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_FALSE(fs::exists(Path("out.wav")));
    }
    // The file with pauses serves over its whole length.
    EXPECT_EQ(
        Run({"capture", "--auto", Path("range.wav"), "--noiseprint", Path("p.dat"), "-q"}).status,
        0);
}

// --start and --end bound the search: two steady noises, a quiet one then a loud one, give
// the quiet one's print over the whole file and the loud one's over the second half, whose
// record names the range searched and the stretches taken.
TEST_F(AutoPrintTest, StartAndEndBoundTheSearch) {
    const int rate = 22050;
    std::vector<float> v = NormalNoise(static_cast<size_t>(2 * rate), 0.002f, 1);
    const std::vector<float> loud = NormalNoise(static_cast<size_t>(2 * rate), 0.02f, 2);
    v.insert(v.end(), loud.begin(), loud.end());
    const std::string in = Path("two.wav");
    WriteAudio(in, rate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, v);
    ASSERT_EQ(Run({"capture", "--auto", in, "--noiseprint", Path("all.dat"), "-q"}).status, 0);
    RunResult r = Run({"capture", "--auto", in, "--start", "2", "--noiseprint", Path("late.dat")});
    ASSERT_EQ(r.status, 0) << r.err;
    auto level = [&](const std::string& p) {
        const std::vector<double> g = GroupLevels(ReadPrint(p));
        double sum = 0;
        for (double d : g) sum += d;
        return sum / static_cast<double>(g.size());
    };
    EXPECT_NEAR(level(Path("late.dat")) - level(Path("all.dat")), 20.0, 1.0);
    const std::string record = Slurp(Path("late.dat.info"));
    EXPECT_NE(record.find("\nfrom 2\n"), std::string::npos) << record;
    EXPECT_NE(record.find("\nto 4\n"), std::string::npos) << record;
    // The whole second half is steady noise: nearly all of it is used.
    double used = 0;
    const size_t at = record.find("\nused ");
    ASSERT_NE(at, std::string::npos) << record;
    std::sscanf(record.c_str() + at + 6, "%lf", &used);
    EXPECT_GT(used, 1.6);
    EXPECT_LE(used, 2.0);
    const RunResult shown = Run({"print", "--noiseprint", Path("late.dat")});
    EXPECT_NE(shown.out.find("automatically, from "), std::string::npos) << shown.out;
}

// clean --auto-print is capture --auto then clean, in one run: the same output bit for bit,
// the same print kept where --noiseprint names one, and without it the user's own print
// neither made nor touched and no temporary file left behind. The pauses lose their noise.
TEST_F(AutoPrintTest, CleanWithAutoPrintIsCaptureThenClean) {
    const int rate = 44100;
    std::vector<float> v = RoomNoise(rate, 6 * rate, 0.01f, 4);
    AddBursts(v, rate, 0.2, 0.6, 0.4, 0.2f);
    const std::string in = Path("words.wav");
    WriteAudio(in, rate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, v);
    fs::create_directories(Path("tmp"));
    const std::vector<std::string> env{"TMPDIR=" + Path("tmp")};

    ASSERT_EQ(Run({"capture", "--auto", in, "--noiseprint", Path("first.dat"), "-q"}).status, 0);
    ASSERT_EQ(
        Run({"clean", in, Path("two-steps.wav"), "--noiseprint", Path("first.dat"), "-q"}).status,
        0);
    RunResult r = Run(
        {"clean", "--auto-print", in, Path("kept.wav"), "--noiseprint", Path("kept.dat")}, {}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Slurp(Path("kept.dat")), Slurp(Path("first.dat")));
    EXPECT_EQ(Slurp(Path("kept.wav")), Slurp(Path("two-steps.wav")));
    EXPECT_NE(r.err.find("taken automatically from"), std::string::npos) << r.err;

    r = Run({"clean", "--auto-print", in, Path("once.wav")}, {}, env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Slurp(Path("once.wav")), Slurp(Path("two-steps.wav")));
    EXPECT_NE(r.err.find("noise print taken for this run only"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("quiet stretches of"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("zirido/data")));
    EXPECT_TRUE(fs::is_empty(Path("tmp")));

    // In the pauses, a frame away from either burst, the noise is lowered by far more
    // than a weak print would lower it.
    const Audio a = ReadAudio(in), b = ReadAudio(Path("once.wav"));
    ASSERT_EQ(a.Frames(), b.Frames());
    double before = 0, after = 0;
    for (int64_t i = 0; i < a.Frames(); ++i) {
        const double t = static_cast<double>(i) / rate;
        if (t < 0.2 || std::fmod(t - 0.2, 1.0) < 0.75 || std::fmod(t - 0.2, 1.0) > 0.9) continue;
        before += std::pow(a.s[static_cast<size_t>(i)], 2.0);
        after += std::pow(b.s[static_cast<size_t>(i)], 2.0);
    }
    EXPECT_GT(10 * std::log10(before / after), 15.0);

    // From a pipe, which the capture and the clean both read: the input is copied once, not
    // taken as it comes, and the output is the same.
    const std::string fifo = Path("words.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer outlives a program that fails: SIGPIPE ignored, and its open released
    // by a reader that comes and goes should the program never open the pipe.
    signal(SIGPIPE, SIG_IGN);
    std::thread writer([&] {
        const std::string bytes = Slurp(in);
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        for (size_t done = 0; fd >= 0 && done < bytes.size();) {
            const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (fd >= 0) close(fd);
    });
    r = Run({"clean", "--auto-print", fifo, Path("piped.wav"), "--noiseprint", Path("piped.dat")});
    const int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (release >= 0) close(release);
    writer.join();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Slurp(Path("piped.wav")), Slurp(Path("two-steps.wav")));

    // capture --auto without --noiseprint makes the user's folder, as a capture does.
    r = Run({"capture", "--auto", in, "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Slurp(Path("zirido/data/zirido/vidivo.dat")), Slurp(Path("first.dat")));

    // One print per recording: not with -d.
    r = Run({"clean", "--auto-print", "-d", Path("out"), in});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("does not apply with -d"), std::string::npos) << r.err;
}

}  // namespace
