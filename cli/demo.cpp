// zirido demo: a synthetic noisy recording, a print captured from its lead-in, and the
// recording cleaned with the default rule and a few others, judged against the clean
// synthesis.
#include <sndfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>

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

}  // namespace

int RunDemo(const Invocation& inv) {
    std::string dir = inv.demoDir.empty() ? MakeTemporaryDirectory() : inv.demoDir;
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        ProcessingError("cannot create '" + dir + "': " + std::strerror(errno));
    std::printf("demo directory: %s\n", dir.c_str());

    DemoRecording rec = SynthesiseDemo();
    const std::string noisy = dir + "/noisy.wav";
    WriteMono(dir + "/clean.wav", rec.clean, rec.rate);
    WriteMono(noisy, rec.noisy, rec.rate);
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

    const int frame = 2048;  // the default frame size; its edges are kept out of the measures
    const size_t leadFrom = frame, leadTo = rec.leadIn - frame;
    const size_t tonal = rec.noisy.size() - rec.leadIn;
    const double snrBefore =
        SnrDb(rec.clean.data() + rec.leadIn, rec.noisy.data() + rec.leadIn, tonal);

    std::printf("%-44s %10s %10s %12s %8s\n", "rule", "SNR in", "SNR out", "lead-in att.", "speed");
    FilterSource filters(module);
    const int rules[] = {3, 1, 2, 6, 8, 14, 20};
    for (int rule : rules) {
        CleanRequest clean;
        clean.input = noisy;
        char name[32];
        std::snprintf(name, sizeof name, "/rule-%c.wav", RuleTable[rule].label[0]);
        clean.output = dir + name;
        clean.options.rule = rule;
        clean.quiet = true;
        double elapsed = CleanFile(filters, clean).seconds;
        std::vector<float> out = ReadMono(clean.output);
        double snrAfter = SnrDb(rec.clean.data() + rec.leadIn, out.data() + rec.leadIn, tonal);
        double attenuation =
            AttenuationDb(rec.noisy.data() + leadFrom, out.data() + leadFrom, leadTo - leadFrom);
        std::printf("%-44s %7.1f dB %7.1f dB %9.1f dB %7.0fx\n", RuleTable[rule].label, snrBefore,
                    snrAfter, attenuation, seconds / std::max(elapsed, 1e-9));
    }
    std::printf("\nfiles: clean.wav (reference), noisy.wav (input), rule-*.wav (results)\n");
    return 0;
}
