// zirido demo: a synthetic noisy recording, a print captured from its lead-in, and the
// recording cleaned with the default rule and a few others, judged against the clean
// synthesis.
#include <sndfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audio_reader.h"
#include "audio_writer.h"
#include "cli_error.h"
#include "commands.h"
#include "demo_signal.h"
#include "module_host.h"
#include "processing.h"
#include "rules/rule_table.h"
#include "whole_file.h"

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
// noise-only lead-in. The default frame size's edges are kept out of both.
class DemoTable {
public:
    explicit DemoTable(const DemoRecording& rec)
        : m_rec(rec), m_seconds(static_cast<double>(rec.noisy.size()) / rec.rate) {
        m_snrBefore = SnrDb(rec.clean.data() + rec.leadIn, rec.noisy.data() + rec.leadIn, Tonal());
    }
    void Header() const {
        std::printf("%-44s %10s %10s %12s %8s\n", "rule", "SNR in", "SNR out", "lead-in att.",
                    "speed");
    }
    // One row; an elapsed time of zero or less shows no speed.
    void Row(int rule, const std::vector<float>& out, double elapsed) const {
        if (out.size() != m_rec.noisy.size())
            ProcessingError("the output of rule " + std::to_string(rule) + " holds " +
                            std::to_string(out.size()) + " samples, not " +
                            std::to_string(m_rec.noisy.size()));
        const int frame = 2048;
        const size_t leadFrom = frame, leadTo = m_rec.leadIn - frame;
        double snrAfter =
            SnrDb(m_rec.clean.data() + m_rec.leadIn, out.data() + m_rec.leadIn, Tonal());
        double attenuation =
            AttenuationDb(m_rec.noisy.data() + leadFrom, out.data() + leadFrom, leadTo - leadFrom);
        char speed[16] = "-";
        if (elapsed > 0) std::snprintf(speed, sizeof speed, "%.0fx", m_seconds / elapsed);
        std::printf("%-44s %7.1f dB %7.1f dB %9.1f dB %8s\n", RuleTable[rule].label, m_snrBefore,
                    snrAfter, attenuation, speed);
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
    FilterModule module(privateDir.ModulePath());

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
    std::printf(
        "\nfiles: clean.wav (reference), noisy.wav (input), lead-in.wav (its noise-only "
        "start), rule-*.wav (results)\n");
    return 0;
}
