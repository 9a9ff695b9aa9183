/*
 * Gives a test its own directory under /tmp, forks and executes the program with its standard
 * streams redirected, and returns the exit status and captured text. The directory is made in the
 * constructor, checked in SetUp and deleted in TearDown, and the program's cache and data folders
 * are pointed into it. The free functions build input audio, read results back through libsndfile
 * and convert settings records between bytes and numbers.
 */
#include "cli_run.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_signals.h"

namespace fs = std::filesystem;

const std::string& ZiridoProgram() {
    static const std::string path = ZIRIDO_PATH;
    return path;
}

const std::string& ZiridoModuleDir() {
    static const std::string path = ZR_MODULE_DIR;
    return path;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<long> DecodeRecord(const std::string& bytes) {
    std::vector<long> fields;
    // A field takes 24 bytes, and a shorter remainder at the end is ignored: 50 bytes give two
    // fields.
    for (size_t f = 0; f + 24 <= bytes.size(); f += 24) {
        std::string text;
        // Keeps the low byte of each little-endian code unit, which is enough for digits, sign and
        // space.
        for (size_t i = 0; i < 24; i += 2) text += bytes[f + i];
        fields.push_back(std::strtol(text.c_str(), nullptr, 10));
    }
    return fields;
}

std::string EncodeRecord(const std::vector<long>& fields) {
    std::string bytes;
    for (long value : fields) {
        char text[16];
        // The sign takes one of the eleven columns, so both forms are 12 characters long: 5 gives
        // "00000000005 " and -5 gives "-0000000005 ".
        std::snprintf(text, sizeof text, value < 0 ? "-%010ld " : "%011ld ",
                      value < 0 ? -value : value);
        // The braced list appends exactly two chars; a C string would end at the zero byte and
        // lose it.
        for (int i = 0; i < 12; ++i) bytes += {text[i], '\0'};
    }
    return bytes;
}

Audio ReadAudio(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value; the caller
    // gets an empty Audio with zero channels.
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    Audio a;
    if (!file) return a;
    a.rate = info.samplerate;
    a.channels = info.channels;
    a.format = info.format;
    if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) {
        a.s.resize(static_cast<size_t>(info.frames * info.channels));
        sf_readf_short(file, a.s.data(), info.frames);
    } else {
        a.f.resize(static_cast<size_t>(info.frames * info.channels));
        sf_readf_float(file, a.f.data(), info.frames);
    }
    sf_close(file);
    return a;
}

void WriteAudio(const std::string& path, int rate, int channels, int format,
                const std::vector<float>& values) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // libsndfile counts frames here, not single values: 8 values in 2 channels are 4 frames.
    sf_writef_float(file, values.data(), static_cast<sf_count_t>(values.size() / channels));
    sf_close(file);
}

std::vector<float> NoisyTones(int rate, int channels, int64_t frames, int64_t quiet, float noise,
                              std::vector<float>* clean) {
    std::vector<float> v = NormalNoise(static_cast<size_t>(frames * channels), noise, 1234);
    if (clean) clean->assign(v.size(), 0.0f);
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            // Time runs from frame 0 even through the quiet part, so the tones start at whatever
            // phase they have reached. Channel 0 carries 330 Hz and channel 1 440 Hz, each with
            // 1250 Hz added.
            double t = static_cast<double>(i) / rate;
            float tone = i < quiet
                             ? 0.0f
                             : static_cast<float>(0.2 * std::sin(2 * M_PI * (330 + 110 * c) * t) +
                                                  0.1 * std::sin(2 * M_PI * 1250 * t));
            v[i * channels + c] += tone;
            if (clean) (*clean)[i * channels + c] = tone;
        }
    return v;
}

CliTest::CliTest() {
    // mkdtemp replaces the X's in place, so this must be a writable array. On failure dir stays
    // empty, which SetUp reports.
    char templ[] = "/tmp/zirido-test.XXXXXX";
    if (mkdtemp(templ) != nullptr) dir = templ;
}

void CliTest::SetUp() { ASSERT_FALSE(dir.empty()) << "no test directory"; }

void CliTest::TearDown() { fs::remove_all(dir); }

RunResult CliTest::Run(const std::vector<std::string>& args, const std::string& input,
                       const std::vector<std::string>& env) const {
    std::string out = Path(".stdout"), err = Path(".stderr");
    pid_t pid = fork();
    if (pid == 0) {
        int i = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        // The program's FFT plan cache, per test: the same plans for every run in it; and
        // the user's own folder (the default print), per test, never the user's.
        setenv("XDG_CACHE_HOME", dir.c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/zirido/data").c_str(), 1);
        // Set after the defaults above, so a caller's entry can override them. putenv keeps the
        // pointer rather than a copy, and env outlives the call to execv.
        for (const auto& entry : env) putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv{const_cast<char*>(ZiridoProgram().c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZiridoProgram().c_str(), argv.data());
        // Reached only when execv fails. _exit ends the child without running the exit handlers or
        // flushing the stdio buffers inherited from the test process.
        _exit(127);
    }
    int status = 0;
    // The output files are complete only once the child has ended, so they are read after this
    // wait.
    waitpid(pid, &status, 0);
    RunResult r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(out);
    r.err = Slurp(err);
    // Removed so that Others does not report the captures as leftovers.
    fs::remove(out);
    fs::remove(err);
    return r;
}

std::vector<std::string> CliTest::Others(std::initializer_list<std::string> known) const {
    std::vector<std::string> extra;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string name = e.path().filename();
        bool listed = false;
        for (const auto& k : known) listed = listed || k == name;
        if (!listed) extra.push_back(name);
    }
    return extra;
}
