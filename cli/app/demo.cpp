// zirido demo: a synthetic noisy recording, a print captured from its lead-in, and the
// recording cleaned with a few rules and with each preset, judged against the clean
// synthesis; beside them sox and ffmpeg's denoisers when they are installed.
#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "files/audio_reader.h"
#include "files/audio_writer.h"
#include "common/cli_error.h"
#include "app/commands.h"
#include "app/demo_signal.h"
#include "graph/module_host.h"
#include "common/presets.h"
#include "app/processing.h"
#include "rules/rule_table.h"
#include "files/whole_file.h"

namespace {

void WriteMono(const std::string& path, const std::vector<float>& values, int rate) {
    AudioInfo info;
    info.frames = static_cast<int64_t>(values.size());
    info.rate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    info.kind = SampleKind::Float32;
    AudioWriter writer(path, info);
    writer.Write(values.data(), info.frames);
    writer.Commit();
}

std::vector<float> ReadMono(const std::string& path) {
    AudioReader reader(path);
    std::vector<float> values(static_cast<size_t>(reader.Info().frames));
    if (reader.Read(values.data(), reader.Info().frames) != reader.Info().frames)
        ProcessingError("cannot read back '" + path + "'");
    return values;
}

// The rules the demo cleans with, in the order of its table.
constexpr int DemoRules[] = {3, 1, 2, 6, 8, 14, 20};

std::string RuleFileName(int rule) {
    char name[32];
    std::snprintf(name, sizeof name, "rule-%c.wav", RuleTable[rule].label[0]);
    return name;
}

// The table's measures: SNR against the clean synthesis over the notes, attenuation of the
// noise-only lead-in. The edges of one frame (of the size the output was made with) are kept
// out of both.
class DemoTable {
public:
    explicit DemoTable(const DemoRecording& rec)
        : m_rec(rec), m_seconds(static_cast<double>(rec.noisy.size()) / rec.rate) {
        m_snrBefore = SnrDb(rec.clean.data() + rec.leadIn, rec.noisy.data() + rec.leadIn, Tonal());
    }
    void Header(const char* first = "rule") const {
        std::printf("%-44s %10s %10s %12s %8s\n", first, "SNR in", "SNR out", "lead-in att.",
                    "speed");
    }
    // One row; an elapsed time of zero or less shows no speed.
    void Row(int rule, const std::vector<float>& out, double elapsed) const {
        Row(RuleTable[rule].label, 2048, out, elapsed);
    }
    // A row under any name, for output made at frame size `frame`.
    void Row(const std::string& name, int frame, const std::vector<float>& out,
             double elapsed) const {
        if (out.size() != m_rec.noisy.size())
            ProcessingError("the output of " + name + " holds " + std::to_string(out.size()) +
                            " samples, not " + std::to_string(m_rec.noisy.size()));
        const size_t leadFrom = static_cast<size_t>(frame),
                     leadTo = m_rec.leadIn - static_cast<size_t>(frame);
        double snrAfter =
            SnrDb(m_rec.clean.data() + m_rec.leadIn, out.data() + m_rec.leadIn, Tonal());
        double attenuation =
            AttenuationDb(m_rec.noisy.data() + leadFrom, out.data() + leadFrom, leadTo - leadFrom);
        char speed[16] = "-";
        if (elapsed > 0) std::snprintf(speed, sizeof speed, "%.0fx", m_seconds / elapsed);
        std::printf("%-44s %7.1f dB %7.1f dB %9.1f dB %8s\n", name.c_str(), m_snrBefore, snrAfter,
                    attenuation, speed);
    }

private:
    size_t Tonal() const { return m_rec.noisy.size() - m_rec.leadIn; }
    const DemoRecording& m_rec;
    double m_seconds;
    double m_snrBefore = 0;
};

// The demo's table for outputs that another host made from DIR/noisy.wav (the filter in
// a Windows graph, say): DIR/rule-*.wav for the demo's rules that are there, with the
// elapsed seconds of each from DIR/times.txt ("RULE SECONDS" lines) when it has them.
int ScoreDemo(const std::string& dir) {
    DemoRecording rec = SynthesiseDemo();
    std::map<int, double> times;
    if (FILE* f = std::fopen((dir + "/times.txt").c_str(), "r")) {
        int rule = 0;
        double seconds = 0;
        while (std::fscanf(f, "%d %lf", &rule, &seconds) == 2) times[rule] = seconds;
        std::fclose(f);
    }
    std::vector<int> present;
    for (int rule : DemoRules) {
        struct stat st;
        if (stat((dir + "/" + RuleFileName(rule)).c_str(), &st) == 0) present.push_back(rule);
    }
    if (present.empty()) ProcessingError("no rule-*.wav of the demo's rules in '" + dir + "'");
    DemoTable table(rec);
    table.Header();
    for (int rule : present)
        table.Row(rule, ReadMono(dir + "/" + RuleFileName(rule)),
                  times.count(rule) ? times[rule] : 0.0);
    return 0;
}

// The program `name` in a directory of $PATH, or "" when there is none.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return "";
    std::string dirs = path;
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = (end > at ? dirs.substr(at, end - at) : ".") + "/" + name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return "";
}

// Runs `args` (the program's path first) as a child process, no shell between, with its
// standard streams on /dev/null; true when it exits with status 0.
bool RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// "speech: rule 1, +6.0 dB, 4096, at most 30 dB": a preset's main values, short enough
// for the table.
std::string PresetRowName(const Preset& p) {
    if (!p.rule) return std::string(p.name) + ": the filter's own settings";
    char text[96];
    std::snprintf(text, sizeof text, "%s: rule %d, %+.1f dB, %d, ", p.name, *p.rule,
                  p.noiseDb.value_or(0.0), p.frameSize.value_or(0));
    return text + (p.reduceMaxDb ? "at most " + std::to_string(std::lround(*p.reduceMaxDb)) + " dB"
                                 : std::string("no limit"));
}

// Another program's output moved back by its latency (afftdn's comes a window late) and
// cut or filled with silence to the input's length (sox's noisered leaves out the last
// part of a window), so that its row measures the same span as the others. The latency is
// the lag, up to a tenth of a second, at which the output follows the input best.
std::vector<float> AlignToInput(const std::vector<float>& out, const std::vector<float>& in) {
    const long most = 4410, span = static_cast<long>(std::min(in.size(), out.size())) - most;
    long best = 0;
    double bestSum = -1e300;
    for (long lag = 0; lag <= most; ++lag) {
        double sum = 0;
        for (long i = 0; i < span; i += 3)
            sum +=
                static_cast<double>(in[static_cast<size_t>(i)]) * out[static_cast<size_t>(i + lag)];
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    std::vector<float> aligned(in.size(), 0.0f);
    for (size_t i = 0; i < aligned.size() && i + static_cast<size_t>(best) < out.size(); ++i)
        aligned[i] = out[i + static_cast<size_t>(best)];
    return aligned;
}

// Another program's denoiser on the demo's recording: its command lines, the file it
// writes, and the name its row goes by.
struct Peer {
    std::string name;
    std::string output;
    std::vector<std::vector<std::string>> commands;
};

// sox and ffmpeg, each with the noise taken from the lead-in as its manual describes, for
// those that are installed.
std::vector<Peer> FindPeers(const std::string& dir, const DemoRecording& rec) {
    std::vector<Peer> peers;
    const std::string noisy = dir + "/noisy.wav", leadIn = dir + "/lead-in.wav";
    const std::string sox = FindProgram("sox");
    if (!sox.empty()) {
        const std::string profile = dir + "/sox.prof";
        peers.push_back({"sox noisered 0.21",
                         dir + "/sox.wav",
                         {{sox, leadIn, "-n", "noiseprof", profile},
                          {sox, noisy, dir + "/sox.wav", "noisered", profile, "0.21"}}});
    }
    const std::string ffmpeg = FindProgram("ffmpeg");
    if (!ffmpeg.empty()) {
        // The noise floor 6 dB above the lead-in's level, within what afftdn takes.
        double power = 0;
        for (size_t i = 0; i < rec.leadIn; ++i)
            power += static_cast<double>(rec.noisy[i]) * rec.noisy[i];
        const double floorDb = std::clamp(
            std::round(10 * std::log10(power / static_cast<double>(rec.leadIn)) + 6), -80.0, -20.0);
        char filter[160];
        std::snprintf(filter, sizeof filter,
                      "asendcmd=c='0 afftdn sample_noise start; %.3f afftdn sample_noise stop',"
                      "afftdn=nr=24:nf=%.0f",
                      static_cast<double>(rec.leadIn) / rec.rate, floorDb);
        char name[64];
        std::snprintf(name, sizeof name, "ffmpeg afftdn nr=24 nf=%.0f", floorDb);
        peers.push_back({name,
                         dir + "/ffmpeg.wav",
                         {{ffmpeg, "-nostdin", "-y", "-i", noisy, "-af", filter, "-c:a",
                           "pcm_f32le", dir + "/ffmpeg.wav"}}});
    }
    return peers;
}

}  // namespace

int RunDemo(const Invocation& inv) {
    if (inv.demoScore) return ScoreDemo(inv.demoDir);
    std::string dir = inv.demoDir.empty() ? MakeTemporaryDirectory() : inv.demoDir;
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        ProcessingError("cannot create '" + dir + "': " + std::strerror(errno));
    std::printf("demo directory: %s\n", dir.c_str());

    DemoRecording rec = SynthesiseDemo();
    const std::string noisy = dir + "/noisy.wav";
    WriteMono(dir + "/clean.wav", rec.clean, rec.rate);
    WriteMono(noisy, rec.noisy, rec.rate);
    // The passage the print comes from, for hosts that capture from a file of their own.
    WriteMono(dir + "/lead-in.wav",
              std::vector<float>(rec.noisy.begin(), rec.noisy.begin() + rec.leadIn), rec.rate);
    const double seconds = static_cast<double>(rec.noisy.size()) / rec.rate;
    std::printf(
        "synthesised %.1f s at %d Hz: notes after a %.1f s noise-only lead-in, "
        "white noise and 50 Hz hum\n",
        seconds, rec.rate, static_cast<double>(rec.leadIn) / rec.rate);

    // The demo keeps its print to itself: the module is seen from a private directory,
    // so the print beside the installed module stays as it was.
    PrivateModuleDirectory privateDir(inv.module.empty() ? DefaultModulePath() : inv.module, "");
    FilterModule module(privateDir);

    CaptureRequest capture;
    capture.inputs = {noisy};
    capture.end = static_cast<double>(rec.leadIn) / rec.rate;
    capture.quiet = true;
    CaptureResult print = CaptureNoisePrint(module, capture);
    WriteFileAtomically(dir + "/vidivo.dat", ReadWholeFile(privateDir.NoisePrintPath()));
    std::printf("noise print from 0-%.1f s: frame size %d, saved to %s/vidivo.dat\n\n", print.to,
                print.frameSize, dir.c_str());

    DemoTable table(rec);
    table.Header();
    FilterSource filters(module);
    for (int rule : DemoRules) {
        CleanRequest clean;
        clean.input = noisy;
        clean.output = dir + "/" + RuleFileName(rule);
        clean.options.rule = rule;
        clean.quiet = true;
        double elapsed = CleanFile(filters, clean).seconds;
        table.Row(rule, ReadMono(clean.output), std::max(elapsed, 1e-9));
    }

    // Each preset as a user meets it: the print captured at its frame size, then cleaned.
    std::printf("\n");
    table.Header("preset, or another program");
    for (const Preset& preset : Presets()) {
        CaptureRequest presetCapture = capture;
        presetCapture.options.preset = &preset;
        const int frame = CaptureNoisePrint(module, presetCapture).frameSize;
        FilterSource presetFilters(module);
        CleanRequest clean;
        clean.input = noisy;
        clean.output = dir + "/preset-" + preset.name + ".wav";
        clean.options.preset = &preset;
        clean.quiet = true;
        double elapsed = CleanFile(presetFilters, clean).seconds;
        table.Row(PresetRowName(preset), frame, ReadMono(clean.output), std::max(elapsed, 1e-9));
    }
    for (const Peer& peer : FindPeers(dir, rec)) {
        auto started = std::chrono::steady_clock::now();
        bool ran = true;
        for (const auto& command : peer.commands) ran = ran && RunProgram(command);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!ran) {
            std::printf("%-44s failed\n", peer.name.c_str());
            continue;
        }
        table.Row(peer.name, 2048, AlignToInput(ReadMono(peer.output), rec.noisy),
                  std::max(elapsed, 1e-9));
    }
    std::printf(
        "\nfiles: clean.wav (reference), noisy.wav (input), lead-in.wav (its noise-only "
        "start), rule-*.wav and preset-*.wav (results), sox.wav and ffmpeg.wav (the other "
        "programs', when installed)\n");
    return 0;
}
