// End-to-end tests of live pipes: a clean whose input is a stream that libsndfile reads in
// order (WAV, AIFF, AU, raw samples) reads, filters and writes it as it arrives; its output
// is the file path's, value for value; formats that need the whole input are still kept in
// a bounded copy first.
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void PutLe(std::string& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

// A WAV header as writers to a pipe leave it: the RIFF and data sizes 2^32 - 1, the
// length unknown (16-bit PCM, or 32-bit float with `isFloat`).
std::string StreamingWavHeader(int rate, int channels, bool isFloat) {
    const int bytes = isFloat ? 4 : 2;
    std::string h = "RIFF";
    PutLe(h, 0xFFFFFFFFu, 4);
    h += "WAVEfmt ";
    PutLe(h, 16, 4);
    PutLe(h, isFloat ? 3 : 1, 2);
    PutLe(h, static_cast<uint32_t>(channels), 2);
    PutLe(h, static_cast<uint32_t>(rate), 4);
    PutLe(h, static_cast<uint32_t>(rate * channels * bytes), 4);
    PutLe(h, static_cast<uint32_t>(channels * bytes), 2);
    PutLe(h, static_cast<uint32_t>(bytes * 8), 2);
    h += "data";
    PutLe(h, 0xFFFFFFFFu, 4);
    return h;
}

// The sample bytes of a WAV file: its data chunk's body.
std::string DataOf(const std::string& wav) {
    for (size_t at = 12; at + 8 <= wav.size();) {
        uint32_t size = 0;
        for (int i = 3; i >= 0; --i)
            size = size << 8 | static_cast<unsigned char>(wav[at + 4 + static_cast<size_t>(i)]);
        if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return {};
}

// One delivery seen by a side of the pipe: when, and how many bytes had gone by then.
struct Mark {
    Clock::time_point at;
    size_t bytes;
};

struct LiveRun {
    int status = -1;
    std::string out, err;
    std::vector<Mark> written, read;  // the input's writes, the output's reads
};

// Runs the program with `input` fed into its standard input through a pipe, `chunk` bytes
// every `every` (at once when `every` is zero), and its standard output read from a pipe
// as it comes. Private cache and data folders under `dir`; `env` adds "NAME=value".
LiveRun RunLive(const std::vector<std::string>& args, const std::string& input,
                const std::string& dir, size_t chunk = 0,
                std::chrono::milliseconds every = std::chrono::milliseconds(0),
                const std::vector<std::string>& env = {}) {
    int in[2], out[2], err[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        setenv("XDG_CACHE_HOME", dir.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/.data").c_str(), 1);
        for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> argv{const_cast<char*>(ZiridoProgram().c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZiridoProgram().c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    LiveRun r;
    std::mutex lock;  // the marks of both sides are compared afterwards
    std::thread writer([&] {
        signal(SIGPIPE, SIG_IGN);
        const size_t step = chunk > 0 ? chunk : input.size();
        Clock::time_point next = Clock::now();
        for (size_t done = 0; done < input.size();) {
            if (every.count() > 0) std::this_thread::sleep_until(next);
            next += every;
            const size_t end = std::min(input.size(), done + step);
            while (done < end) {
                const ssize_t n = write(in[1], input.data() + done, end - done);
                if (n <= 0) {
                    done = input.size();
                    break;
                }
                done += static_cast<size_t>(n);
            }
            std::lock_guard<std::mutex> guard(lock);
            r.written.push_back({Clock::now(), done});
        }
        close(in[1]);
    });
    std::thread errors([&] {
        char buf[4096];
        for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) r.err.append(buf, n);
    });
    char buf[65536];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
        r.out.append(buf, static_cast<size_t>(n));
        std::lock_guard<std::mutex> guard(lock);
        r.read.push_back({Clock::now(), r.out.size()});
    }
    writer.join();
    errors.join();
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// The samples a file holds, as libsndfile reads them (16-bit as 16-bit, else float).
Audio AudioOf(const std::string& dir, const std::string& bytes, const std::string& name) {
    const std::string path = dir + "/" + name;
    WriteBytes(path, bytes);
    return ReadAudio(path);
}

class PipesTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        print = Path("print.dat");
        stereoPrint = Path("stereo.dat");
        mono = NoisyTones(Rate, 1, Frames, 8192, 0.05f);
        stereo = NoisyTones(Rate, 2, Frames, 8192, 0.05f);
        WriteAudio(Path("mono.wav"), Rate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, mono);
        WriteAudio(Path("stereo.wav"), Rate, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, stereo);
        for (const auto& [input, target] :
             {std::pair{Path("mono.wav"), print}, std::pair{Path("stereo.wav"), stereoPrint}}) {
            RunResult cap = Run({"capture", input, "--end", "0.18", "--noiseprint", target, "-q"});
            ASSERT_EQ(cap.status, 0) << cap.err;
        }
    }

    // The file path's output for the same input and options, read back.
    Audio FileClean(const std::string& input, std::vector<std::string> extra) {
        const std::string out = Path("file-out.wav");
        std::vector<std::string> args{"clean", input, out, "-q"};
        args.insert(args.end(), extra.begin(), extra.end());
        RunResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        Audio a = ReadAudio(out);
        fs::remove(out);
        return a;
    }

    static constexpr int Rate = 44100;
    static constexpr int64_t Frames = 3 * 44100 + 777;
    std::string print, stereoPrint;
    std::vector<float> mono, stereo;
};

// With input arriving in real time, the output begins while the input still arrives (the
// filter's block and the decoder's short blocks: well within a second) and keeps pace;
// ending the input ends the output, every value delivered once, equal to the file path's.
TEST_F(PipesTest, OutputFollowsInputArrivingInRealTime) {
    constexpr int seconds = 6;
    const std::vector<float> values = NoisyTones(Rate, 1, seconds * Rate, 8192, 0.05f);
    WriteAudio(Path("long.wav"), Rate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, values);
    const std::string header = StreamingWavHeader(Rate, 1, false);
    const std::string input = header + DataOf(Slurp(Path("long.wav")));
    // 50 ms of audio every 50 ms, as a recorder delivers it.
    const size_t perTick = Rate / 20 * 2;
    LiveRun r = RunLive({"clean", "-", "-", "--noiseprint", print, "-q"}, input, dir, perTick,
                        std::chrono::milliseconds(50), {"ZIRIDO_SPOOL_LIMIT=1K"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.written.empty());

    // The first samples (past the header) came out while at most two of the six seconds
    // had been written: the latency is well under one second of audio, with room for a
    // busy machine. While the writer went on, the output stayed within two seconds of it.
    const size_t secondBytes = Rate * 2;
    size_t firstAt = SIZE_MAX;
    for (const Mark& m : r.read)
        if (m.bytes > header.size()) {
            for (const Mark& w : r.written)
                if (w.at <= m.at) firstAt = w.bytes;
            break;
        }
    ASSERT_NE(firstAt, SIZE_MAX) << "no output before the input ended";
    EXPECT_LE(firstAt, header.size() + 2 * secondBytes);
    for (const Mark& w : r.written) {
        if (w.bytes < header.size() + 3 * secondBytes || w.bytes == input.size()) continue;
        size_t out = 0;
        for (const Mark& m : r.read)
            if (m.at <= w.at) out = m.bytes;
        EXPECT_GE(out + 2 * secondBytes, w.bytes) << "the output fell behind the input";
    }

    // The stream's length was not known: the header says so as writers to pipes do.
    ASSERT_GE(r.out.size(), header.size());
    EXPECT_EQ(r.out.substr(0, 4), "RIFF");
    EXPECT_EQ(r.out.substr(4, 4), std::string(4, '\xFF'));
    EXPECT_EQ(r.out.substr(36, 8), "data" + std::string(4, '\xFF'));
    const Audio live = AudioOf(dir, r.out, "live.wav");
    const Audio file = FileClean(Path("long.wav"), {"--noiseprint", print});
    EXPECT_EQ(live.Frames(), seconds * Rate);
    EXPECT_TRUE(live.s == file.s);
}

// Through a pipe, every stream format read as it arrives gives the file path's samples,
// for each way of cleaning. The spool limit of 1 KB shows that nothing was kept whole.
TEST_F(PipesTest, LiveOutputEqualsFileOutput) {
    // Values the filter cannot take are read as 0 and counted, on either path.
    std::vector<float> odd = mono;
    odd[1000] = std::numeric_limits<float>::quiet_NaN();
    odd[Frames - 5] = std::numeric_limits<float>::infinity();
    WriteAudio(Path("float.wav"), Rate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, odd);
    WriteAudio(Path("mono.au"), Rate, 1, SF_FORMAT_AU | SF_FORMAT_PCM_16, mono);
    WriteAudio(Path("stereo.aiff"), Rate, 2, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, stereo);
    WriteAudio(Path("mono.w64"), Rate, 1, SF_FORMAT_W64 | SF_FORMAT_PCM_16, mono);
    WriteAudio(Path("s24be.raw"), Rate, 2, SF_FORMAT_RAW | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG,
               stereo);
    // The pipe's AU header states no length, as sox writes it.
    std::string au = Slurp(Path("mono.au"));
    au.replace(8, 4, std::string(4, '\xFF'));
    struct Case {
        const char* name;
        std::string input;  // the bytes piped in
        std::string file;   // the same audio as a file
        std::vector<std::string> options;
        const char* warning = nullptr;  // on standard error, as the file path gives it
    } cases[] = {
        {"streaming WAV, default preset",
         StreamingWavHeader(Rate, 1, false) + DataOf(Slurp(Path("mono.wav"))),
         Path("mono.wav"),
         {"--noiseprint", print}},
        {"WAV with its length", Slurp(Path("mono.wav")), Path("mono.wav"), {"--noiseprint", print}},
        {"stereo, split",
         StreamingWavHeader(Rate, 2, false) + DataOf(Slurp(Path("stereo.wav"))),
         Path("stereo.wav"),
         {"--noiseprint", stereoPrint}},
        {"stereo, interleaved",
         Slurp(Path("stereo.wav")),
         Path("stereo.wav"),
         {"--noiseprint", print, "--channels", "interleaved"}},
        {"reduction limit",
         Slurp(Path("mono.wav")),
         Path("mono.wav"),
         {"--noiseprint", print, "--reduce-max", "9"}},
        {"float, another rule",
         StreamingWavHeader(Rate, 1, true) + DataOf(Slurp(Path("float.wav"))),
         Path("float.wav"),
         {"--noiseprint", print, "--rule", "5", "--preset", "strong"},
         "holds 2 values that are not finite"},
        {"AU of unknown length", au, Path("mono.au"), {"--noiseprint", print}},
        {"AIFF, 24-bit stereo",
         Slurp(Path("stereo.aiff")),
         Path("stereo.aiff"),
         {"--noiseprint", stereoPrint, "--type", "wav"}},
        {"Wave64",
         Slurp(Path("mono.w64")),
         Path("mono.w64"),
         {"--noiseprint", print, "--type", "wav"}},
        {"raw 24-bit big-endian stereo",
         Slurp(Path("s24be.raw")),
         Path("stereo.aiff"),
         {"--noiseprint", stereoPrint, "--raw-input", "44100:2:s24be"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args{"clean", "-", "-", "-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const LiveRun r =
            RunLive(args, c.input, dir, 0, std::chrono::milliseconds(0), {"ZIRIDO_SPOOL_LIMIT=1K"});
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.warning) {
            EXPECT_TRUE(Contains(r.err, c.warning)) << r.err;
        }
        std::vector<std::string> fileOptions = c.options;
        // The file of the raw case is the AIFF that holds the same samples.
        if (fileOptions.size() > 2 && fileOptions[2] == "--raw-input") fileOptions.resize(2);
        const Audio live = AudioOf(dir, r.out, "live.wav");
        const Audio file = FileClean(c.file, fileOptions);
        EXPECT_EQ(live.Frames(), Frames);
        EXPECT_TRUE(live.s == file.s && live.f == file.f);
    }
}

// A header that states its length promises it: a stream that ends before is used as far
// as it goes, with the warning (status 3), or refused with --strict; a stream of a
// format that must be read whole is kept in a copy within the spool limit.
TEST_F(PipesTest, StatedLengthsAndWholeInputsHold) {
    const std::string wav = Slurp(Path("mono.wav"));
    const std::string cut = wav.substr(0, wav.size() / 2);
    LiveRun r = RunLive({"clean", "-", "-", "-q", "--noiseprint", print}, cut, dir);
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(Contains(r.err, "standard input ends early")) << r.err;
    EXPECT_EQ(AudioOf(dir, r.out, "cut.wav").Frames(), static_cast<int64_t>((cut.size() - 44) / 2));
    r = RunLive({"clean", "-", Path("strict.wav"), "-q", "--strict", "--noiseprint", print}, cut,
                dir);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_FALSE(fs::exists(Path("strict.wav")));

    WriteAudio(Path("mono.flac"), Rate, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, mono);
    const std::string flac = Slurp(Path("mono.flac"));
    r = RunLive({"clean", "-", "-", "-q", "--noiseprint", print}, flac, dir, 0,
                std::chrono::milliseconds(0), {"ZIRIDO_SPOOL_LIMIT=1K"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, "holds more than")) << r.err;
    r = RunLive({"clean", "-", "-", "-q", "--noiseprint", print}, flac, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(AudioOf(dir, r.out, "flac.wav").s ==
                FileClean(Path("mono.flac"), {"--noiseprint", print}).s);
}

// A named pipe is read live too; an output file, which can seek, gets the true length in
// its header once the stream has ended.
TEST_F(PipesTest, NamedPipeInFileOut) {
    const std::string fifo = Path("live.fifo"), out = Path("out.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string input =
        StreamingWavHeader(Rate, 2, false) + DataOf(Slurp(Path("stereo.wav")));
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << input; });
    const std::string limit = "ZIRIDO_SPOOL_LIMIT=1K";
    RunResult r = Run({"clean", fifo, out, "--noiseprint", stereoPrint, "-q"}, {}, {limit});
    writer.join();
    ASSERT_EQ(r.status, 0) << r.err;
    SF_INFO info{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    EXPECT_EQ(info.frames, Frames);
    EXPECT_TRUE(ReadAudio(out).s == FileClean(Path("stereo.wav"), {"--noiseprint", stereoPrint}).s);
}

// --raw-input names rate, channels and sample format, each checked; it describes one input.
TEST_F(PipesTest, RawInputIsDescribedFully) {
    struct Case {
        const char* value;
        const char* message;
    } cases[] = {
        {"44100:1", "must be RATE:CHANNELS:FORMAT"},
        {"44100:1:s12", "must be RATE:CHANNELS:FORMAT"},
        {"fast:1:s16", "must be RATE:CHANNELS:FORMAT"},
        {"100:1:s16", "the rate must be from 1000 to 768000"},
        {"44100:0:s16", "the channels must be from 1 to 64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        RunResult r = Run({"clean", "-", "-", "--raw-input", c.value, "--noiseprint", print});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
    }
    RunResult r = Run({"clean", "-d", Path("out"), Path("mono.wav"), "--raw-input", "44100:1:s16",
                       "--noiseprint", print});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "--raw-input describes one input")) << r.err;
    // An automatic print is taken from a sound file's frames, not from samples described here.
    r = Run({"clean", "-", "-", "--raw-input", "44100:1:s16", "--auto-print"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.err, "--auto-print does not apply with --raw-input")) << r.err;

    // Little-endian unless said; 8-bit values have no byte order. A raw file reads as a
    // pipe does.
    WriteAudio(Path("u8.raw"), Rate, 1, SF_FORMAT_RAW | SF_FORMAT_PCM_U8, mono);
    WriteAudio(Path("u8.wav"), Rate, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, mono);
    r = Run({"clean", Path("u8.raw"), Path("u8-out.wav"), "--raw-input", "44100:1:u8",
             "--noiseprint", print, "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(ReadAudio(Path("u8-out.wav")).f ==
                FileClean(Path("u8.wav"), {"--noiseprint", print}).f);
}

}  // namespace
