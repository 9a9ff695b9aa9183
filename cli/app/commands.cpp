// The program's commands: clean, capture, print, rules and version.
#include "app/commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "files/audio_reader.h"
#include "app/batch.h"
#include "app/capture_check.h"
#include "app/capture_range.h"
#include "app/quiet_stretches.h"
#include "common/time_text.h"
#include "files/temporary_file.h"
#include "common/cli_error.h"
#include "common/print_levels.h"
#include "control/settings.h"
#include "graph/filter_control.h"
#include "print/noise_print.h"
#include "graph/module_host.h"
#include "app/print_view.h"
#include "files/capture_record.h"
#include "files/run_files.h"
#include "pictures/plot_library.h"
#include "pictures/plot_print.h"
#include "common/presets.h"
#include "graph/print_set.h"
#include "app/processing.h"
#include "rules/rule_table.h"
#include "app/run_summary.h"
#include "zirido_config.h"
#include "files/whole_file.h"
#include "base/user_place.h"

namespace {

std::string ModulePathOf(const Invocation& inv) {
    return inv.module.empty() ? DefaultModulePath() : inv.module;
}

// A module of the user's choice, or the same module seen from a private directory that
// holds a copy of the --noiseprint file (when it exists and `copyPrint` is set).
struct ModuleSetup {
    std::unique_ptr<PrivateModuleDirectory> privateDir;
    std::unique_ptr<FilterModule> module;
};

// The invocation with the print it uses named: --noiseprint's, else the default one.
Invocation WithPrint(const Invocation& given) {
    Invocation inv = given;
    if (inv.noisePrintFile.empty()) {
        inv.noisePrintFile = DefaultPrintPath(ModulePathOf(inv), inv.command == Command::Capture);
        inv.defaultPrint = true;
    }
    return inv;
}

// The print of a run with its channel prints and capture record; `channels` channel
// prints for a capture (those it would write), those that lie there for a clean.
void AddPrintFiles(std::vector<RunFile>& files, const std::string& print, bool written,
                   int channels) {
    files.push_back({"the noise print", print, written});
    files.push_back({"the noise print's capture record", CaptureRecordPath(print), written});
    for (int c = 1; c <= channels; ++c)
        files.push_back(
            {"channel print " + std::to_string(c), ChannelPrintPath(print, c), written});
}

void AddSettingsFiles(std::vector<RunFile>& files, const FilterOptions& o) {
    if (!o.settingsFile.empty()) files.push_back({"the settings record", o.settingsFile, false});
    if (!o.saveSettingsFile.empty()) files.push_back({"--save-settings", o.saveSettingsFile, true});
}

// Every file of a clean, checked against the others before anything is written.
void CheckCleanFiles(const Invocation& inv) {
    std::vector<RunFile> files;
    int pair = 0;
    for (const std::string& input : inv.inputs) {
        files.push_back({"the input", input, false, 0, ++pair});
        const std::string output = inv.outputDir.empty()
                                       ? inv.output
                                       : BatchOutputPath(inv.outputDir, input, inv.outputType);
        files.push_back({"the output", output, true, 1, pair});
    }
    AddPrintFiles(files, inv.noisePrintFile, false, CountChannelPrints(inv.noisePrintFile));
    AddSettingsFiles(files, inv.filter);
    if (!inv.plotFile.empty()) files.push_back({"--plot", inv.plotFile, true});
    CheckRunFiles(files);
}

// A print file must read as one, whoever named it: a damaged one is not "no print".
void CheckIsPrint(const std::string& path, const std::string& bytes) {
    NoisePrint print;
    if (!print.Parse(bytes))
        ProcessingError("'" + path + "' is not a noise print: " +
                        (bytes.empty() ? std::string("it is empty")
                                       : "the filter cannot read it (damaged, or another kind of "
                                         "file)") +
                        "; capture one with 'zirido capture FILE --start S --end S'");
    bool known = false;
    for (int32_t size : FrameSizes) known = known || size == 2 * print.binCount;
    if (!known)
        ProcessingError("'" + path + "' is not a noise print of this filter: it holds " +
                        std::to_string(print.binCount) +
                        " values, and no frame size of the filter has that many bins");
}

// A print the user named must be there to be read; a default print may be missing.
void CheckPrintReadable(const Invocation& inv) {
    if (!inv.defaultPrint && access(inv.noisePrintFile.c_str(), R_OK) != 0)
        ProcessingError("cannot read noise print '" + inv.noisePrintFile +
                        "': " + std::strerror(errno));
}

// The module and the filters of a clean: with the print beside the module as the filter
// finds it, or, for --noiseprint or a print set with channel prints, from a private
// directory into which each filter's print is copied.
struct CleanSetup {
    std::unique_ptr<PrivateModuleDirectory> privateDir;
    std::unique_ptr<FilterModule> module;
    std::unique_ptr<FilterSource> filters;
};

// `module`: a module already loaded through `privateDir` (a module stays loaded, seeing its
// print in the directory it was first opened from), else null for a new one.
CleanSetup LoadForClean(const Invocation& inv,
                        std::unique_ptr<PrivateModuleDirectory> privateDir = nullptr,
                        std::unique_ptr<FilterModule> module = nullptr) {
    CleanSetup setup;
    const std::string path = ModulePathOf(inv);
    const std::string& mainPrint = inv.noisePrintFile;
    CheckPrintReadable(inv);
    const int channelPrints = CountChannelPrints(mainPrint);
    std::vector<std::optional<std::string>> prints;
    if (access(mainPrint.c_str(), F_OK) != 0) {
        prints.emplace_back();
    } else if (inv.defaultPrint && access(mainPrint.c_str(), R_OK) != 0) {
        // As the filter takes a print it cannot read: none (only rule 0 then runs).
        Warn("the noise print " + mainPrint + " cannot be read (" + std::strerror(errno) +
             "): none is used");
        prints.emplace_back();
    } else {
        prints.emplace_back(ReadWholeFile(mainPrint, NoisePrintReadLimit, "noise print"));
        CheckIsPrint(mainPrint, *prints.back());
    }
    for (int c = 1; c <= channelPrints; ++c) {
        prints.emplace_back(
            ReadWholeFile(ChannelPrintPath(mainPrint, c), NoisePrintReadLimit, "noise print"));
        CheckIsPrint(ChannelPrintPath(mainPrint, c), *prints.back());
    }
    setup.privateDir =
        privateDir ? std::move(privateDir) : std::make_unique<PrivateModuleDirectory>(path, "");
    setup.module = module ? std::move(module) : std::make_unique<FilterModule>(*setup.privateDir);
    setup.filters =
        std::make_unique<FilterSource>(*setup.module, *setup.privateDir, std::move(prints));
    if (const auto record = ReadCaptureRecord(mainPrint))
        setup.filters->SetOrigin({record->rate, record->window, record->channels, record->split});
    return setup;
}

ModuleSetup LoadModule(const Invocation& inv, bool copyPrint) {
    ModuleSetup setup;
    if (copyPrint) CheckPrintReadable(inv);
    const bool present = copyPrint && access(inv.noisePrintFile.c_str(), F_OK) == 0;
    if (present)
        CheckIsPrint(inv.noisePrintFile,
                     ReadWholeFile(inv.noisePrintFile, NoisePrintReadLimit, "noise print"));
    setup.privateDir = std::make_unique<PrivateModuleDirectory>(
        ModulePathOf(inv), present ? inv.noisePrintFile : std::string());
    setup.module = std::make_unique<FilterModule>(*setup.privateDir);
    return setup;
}

void ShowChannelPrints(const Invocation& inv, const std::string& mainPrint) {
    const int count = CountChannelPrints(mainPrint);
    if (count == 0) return;
    // The filter's loader reads "vidivo.dat"; each channel's print is read from a private
    // copy under that name.
    PrivateModuleDirectory dir(ModulePathOf(inv), "");
    for (int c = 1; c <= count; ++c) {
        const std::string path = ChannelPrintPath(mainPrint, c);
        const std::string bytes = ReadWholeFile(path);
        dir.InstallPrint(&bytes);
        NoisePrint print;
        std::printf("\nchannel %d:\n", c);
        if (print.Load(dir.NoisePrintPath().substr(
                0, dir.NoisePrintPath().size() - std::strlen(NoisePrintFileName))))
            ShowNoisePrint(path, print.rawSpectrum.data(),
                           std::min(print.binCount, NoisePrintCapacity), inv.rate);
        else
            std::printf("noise print: %s is not a usable print\n", path.c_str());
    }
}

// The print in force and, beside it, the channel prints of its set that fit it.
std::vector<PrintForPicture> PicturedPrints(const std::string& mainPath, const NoisePrint& main,
                                            int32_t bins) {
    const int channels = CountChannelPrints(mainPath);
    std::vector<PrintForPicture> prints;
    prints.push_back({channels > 0 ? "print in force (mean of the channels)" : "print",
                      std::vector<float>(main.rawSpectrum.data(), main.rawSpectrum.data() + bins)});
    for (int c = 1; c <= channels; ++c) {
        const std::string path = ChannelPrintPath(mainPath, c);
        NoisePrint channel;
        if (!channel.Parse(ReadWholeFile(path, NoisePrintReadLimit, "noise print")) ||
            channel.binCount != bins) {
            Warn(path + " is left out of the picture: it is not a print of the main print's size");
            continue;
        }
        prints.push_back(
            {"channel " + std::to_string(c),
             std::vector<float>(channel.rawSpectrum.data(), channel.rawSpectrum.data() + bins)});
    }
    return prints;
}

}  // namespace

namespace {

// A split capture over inputs of different channel counts makes no channel prints.
constexpr char InputsDifferInChannels[] =
    "the inputs differ in their channels: no channel prints, the main print serves every "
    "channel";

// What a capture made: the print set beside `inv.noisePrintFile`, its record, and for an
// automatic print the stretches of each input that it was taken from.
struct CaptureDone {
    CaptureResult result;
    RunReport report;
    size_t prints = 0;  // the main print and the channel prints
    std::vector<QuietStretches> quiet;
    bool truncated = false;
};

// One input's quiet stretches, searched within --start and --end when given.
QuietStretches SearchInput(const Invocation& inv, const std::string& input, const FrameCut& cut,
                           bool* truncated) {
    int64_t frames = 0, promised = 0;
    int rate = 0;
    {
        AudioReader probe(input);
        frames = probe.Info().frames;
        rate = probe.Info().rate;
        promised = probe.PromisedFrames();
    }
    // The range is checked as a passage is (inside the file), not against a frame: the
    // search sets its own least length.
    const Passage range =
        CheckPassage(input, inv.start, inv.end, frames, rate, 1, 1, inv.clockTimes);
    const bool early = promised > frames && !inv.end;
    if (early && inv.strict)
        ProcessingError(InputName(input) + " ends early: " + std::to_string(frames) + " of " +
                        std::to_string(promised) + " frames (--strict)");
    if (early)
        Warn(InputName(input) + " ends early: " + std::to_string(frames) + " of the " +
             std::to_string(promised) +
             " frames its header promises could be read; the print is made of those");
    *truncated = *truncated || early;
    return FindQuietStretches(input, range.from, range.to, cut, inv.clockTimes);
}

void SavePrintSet(const Invocation& inv, const std::vector<std::string>& prints, CaptureDone& done);

// capture --auto: the print of each input's frames of noise alone, computed here as the
// filter's capture computes it (see quiet_stretches.h), and its channel prints.
void CaptureAutomatically(const Invocation& inv, FilterModule& module, CaptureDone& done) {
    const auto started = std::chrono::steady_clock::now();
    const FrameCut cut = CaptureFrameCut(module, inv.filter, inv.channels, done.report);
    // Every input is searched before anything is written: one without noise alone is
    // refused with the user's print as it was.
    for (const std::string& input : inv.inputs)
        done.quiet.push_back(SearchInput(inv, input, cut, &done.truncated));
    const int32_t bins = cut.frameSize / 2;
    const size_t streams = done.quiet.front().powerSums.size();
    bool sameChannels = true;
    for (const QuietStretches& q : done.quiet) {
        if (q.rate != done.quiet.front().rate)
            ProcessingError("'" + inv.inputs[static_cast<size_t>(&q - done.quiet.data())] +
                            "' differs from '" + inv.inputs.front() +
                            "' in rate: one noise print covers streams of one kind");
        sameChannels = sameChannels && q.channels == done.quiet.front().channels;
    }
    // Interleaved frames hold every channel's values in turn: one print covers one layout.
    if (!cut.split && !sameChannels)
        ProcessingError(
            "the inputs differ in their channels: an interleaved print covers "
            "streams of one channel count");
    // The main print is the mean over every frame of every stream, as a split capture
    // that runs the channels one after the other through one filter makes it; a channel
    // print the mean over that channel's frames.
    auto text = [&](int channel) {
        std::vector<double> sum(static_cast<size_t>(bins), 0.0);
        double frames = 0;
        for (const QuietStretches& q : done.quiet)
            for (size_t s = 0; s < q.powerSums.size(); ++s) {
                if (channel > 0 && s + 1 != static_cast<size_t>(channel)) continue;
                for (int32_t k = 0; k < bins; ++k) sum[k] += q.powerSums[s][k];
                frames += static_cast<double>(q.framesTaken);
            }
        std::vector<float> mean(static_cast<size_t>(bins));
        for (int32_t k = 0; k < bins; ++k)
            mean[k] = std::max(NoisePrintFloor, static_cast<float>(sum[k] / frames));
        return PrintFileText(mean);
    };
    std::vector<std::string> prints{text(0)};
    if (inv.channels == ChannelMode::Split && sameChannels && streams > 1)
        for (size_t c = 1; c <= streams; ++c) prints.push_back(text(static_cast<int>(c)));
    else if (inv.channels == ChannelMode::Split && !sameChannels)
        Warn(InputsDifferInChannels);
    const QuietStretches& first = done.quiet.front();
    done.result.frameSize = cut.frameSize;
    done.result.channels = sameChannels ? first.channels : 0;
    done.result.from = static_cast<double>(first.searchedFrom) / first.rate;
    done.result.to = static_cast<double>(first.searchedFrom + first.framesRead) / first.rate;
    double audio = 0;
    for (const QuietStretches& q : done.quiet) audio += static_cast<double>(q.framesRead) / q.rate;
    done.report.audioSeconds = audio;
    done.report.from = done.result.from;
    done.report.to = done.result.to;
    done.report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    SavePrintSet(inv, prints, done);
}

// `privateDir` and `module`: the module as loaded through a private directory, which the
// capture leaves without a print.
CaptureDone CapturePrintSet(const Invocation& inv, PrivateModuleDirectory& privateDir,
                            FilterModule& module) {
    CaptureDone done;
    int inputChannels = 0;
    for (const std::string& input : inv.inputs) {
        AudioReader probe(input);
        if (inputChannels == 0) inputChannels = probe.Info().channels;
    }
    const std::string& target = inv.noisePrintFile;
    {
        std::vector<RunFile> files;
        for (const std::string& input : inv.inputs) files.push_back({"the input", input, false, 0});
        AddPrintFiles(files, target, true, inv.channels == ChannelMode::Split ? inputChannels : 0);
        AddSettingsFiles(files, inv.filter);
        CheckRunFiles(files);
    }
    // The user's own folder is made when the first capture goes there.
    if (inv.defaultPrint && target == UserPrintPath() &&
        !MakeUserDataDirectory(UserDataDirectory()))
        ProcessingError("cannot make the folder for the noise print, '" + UserDataDirectory() +
                        "': " + std::strerror(errno) + "; name one with --noiseprint FILE");
    if (inv.autoPrint) {
        CaptureAutomatically(inv, module, done);
        return done;
    }
    std::map<size_t, std::unique_ptr<ChannelStore>> stores;  // read once for every channel
    auto capture = [&](int channel, CaptureResult* result) {
        CaptureRequest request;
        request.stores = &stores;
        request.inputs = inv.inputs;
        request.channel = channel;
        request.start = inv.start;
        request.end = inv.end;
        request.options = inv.filter;
        request.channels = inv.channels;
        request.clockTimes = inv.clockTimes;
        request.strict = inv.strict;
        // The channels' captures read the same passages again: one warning is enough.
        request.quiet = inv.quiet;
        request.warnAboutInput = channel == 0;
        if (channel == 0) request.report = &done.report;
        if (channel > 0) request.options.saveSettingsFile.clear();
        *result = CaptureNoisePrint(module, request);
        // The filter saves silently; whether it could is seen on the disk.
        if (access(privateDir.NoisePrintPath().c_str(), F_OK) != 0)
            ProcessingError("capture failed: the filter could not save the noise print it took");
        std::string bytes = ReadWholeFile(privateDir.NoisePrintPath());
        privateDir.InstallPrint(nullptr);
        return bytes;
    };

    CaptureResult& result = done.result;
    std::vector<std::string> prints{capture(0, &result)};
    done.truncated = result.truncated;
    const int channels = inv.channels == ChannelMode::Split ? result.channels : 0;
    if (inv.channels == ChannelMode::Split && result.channels == 0) Warn(InputsDifferInChannels);
    for (int c = 1; channels > 1 && c <= channels; ++c) {
        CaptureResult channelResult;
        prints.push_back(capture(c, &channelResult));
    }

    SavePrintSet(inv, prints, done);
    return done;
}

// Writes the print set and its records to `inv.noisePrintFile`.
void SavePrintSet(const Invocation& inv, const std::vector<std::string>& prints,
                  CaptureDone& done) {
    const std::string& target = inv.noisePrintFile;
    const CaptureResult& result = done.result;
    auto save = [&](const std::string& path, const std::string& bytes) {
        try {
            WriteFileAtomically(path, bytes);
        } catch (const CliError& e) {
            ProcessingError("capture failed: the noise print could not be saved to '" + path +
                            "' (" + e.what() + ")" +
                            (inv.defaultPrint ? "; try --noiseprint FILE" : ""));
        }
    };
    save(target, prints[0]);
    for (size_t c = 1; c < prints.size(); ++c)
        save(ChannelPrintPath(target, static_cast<int>(c)), prints[c]);
    done.prints = prints.size();
    // Channel prints of an earlier capture no longer belong to this main print.
    RemoveChannelPrints(target, static_cast<int>(prints.size()));
    const AudioInfo first = AudioReader(inv.inputs.front()).Info();
    CaptureRecord record{inv.inputs.front() == "-" ? std::string("standard input")
                                                   : AbsolutePath(inv.inputs.front()),
                         result.from,
                         result.to,
                         inv.clockTimes,
                         first.rate,
                         first.channels,
                         inv.channels == ChannelMode::Split,
                         done.report.window,
                         result.frameSize};
    if (!done.quiet.empty()) {
        // The record of an automatic print names the range searched and what of it served.
        const QuietStretches& q = done.quiet.front();
        record.from = static_cast<double>(q.searchedFrom) / q.rate;
        record.to = static_cast<double>(q.searchedFrom + q.framesRead) / q.rate;
        record.stretches = static_cast<int>(q.stretches.size());
        record.usedSeconds = static_cast<double>(q.UsedFrames()) / q.rate;
    }
    WriteCaptureRecord(target, record);
    record.channels = 1;
    for (size_t c = 1; c < prints.size(); ++c)
        WriteCaptureRecord(ChannelPrintPath(target, static_cast<int>(c)), record);
    if (inv.autoPrint) return;

    // A print of speech or music would take them for noise: say so, and where to look.
    for (const std::string& input : inv.inputs) {
        const Steadiness steady = JudgePassage(input, result.from, result.to);
        if (steady.spreadDb <= SteadySpreadDb) continue;
        char text[512];
        std::snprintf(text, sizeof text,
                      "%s, %.3f-%.3f s, does not look like steady noise: its level spreads "
                      "%.1f dB over tenths of a second (steady noise keeps within %.0f dB), so "
                      "the print holds more than the noise",
                      InputName(input).c_str(), result.from, result.to, steady.spreadDb,
                      SteadySpreadDb);
        std::string warning = text;
        if (steady.quietest) {
            std::snprintf(text, sizeof text,
                          "; its quietest steady stretch is %.3f-%.3f s (--start %.3f --end %.3f)",
                          steady.quietest->first, steady.quietest->second, steady.quietest->first,
                          steady.quietest->second);
            warning += text;
        } else {
            warning += "; it has no steady stretch of a second";
        }
        warning += ", or let 'zirido capture --auto' find the pauses";
        Warn(warning);
    }
}

// The summary's lines on an automatic print: per input, the stretches and their share.
std::vector<std::string> StretchLines(const Invocation& inv, const CaptureDone& done) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < done.quiet.size(); ++i) {
        const QuietStretches& q = done.quiet[i];
        const double used = static_cast<double>(q.UsedFrames()) / q.rate;
        const double searched = static_cast<double>(q.framesRead) / q.rate;
        char text[256];
        std::snprintf(
            text, sizeof text, ": %zu stretch%s, %s, %.0f %% of %s to %s; noise level %.1f dBFS",
            q.stretches.size(), q.stretches.size() == 1 ? "" : "es",
            FormatTime(used, inv.clockTimes).c_str(), searched > 0 ? 100 * used / searched : 0.0,
            FormatTime(static_cast<double>(q.searchedFrom) / q.rate, inv.clockTimes).c_str(),
            FormatTime(static_cast<double>(q.searchedFrom + q.framesRead) / q.rate, inv.clockTimes)
                .c_str(),
            q.levelDb);
        lines.push_back("quiet stretches of " + InputName(inv.inputs[i]) +
                        " used: " + DescribeStretches(q, inv.clockTimes) + text);
    }
    return lines;
}

}  // namespace

namespace {

// clean --auto-print: the print goes where --noiseprint names, else into a private
// directory for this run only, so that the user's own print stays as it was.
struct AutoPrintPlace {
    std::string directory;
    ~AutoPrintPlace() {
        if (directory.empty()) return;
        UnregisterTemporaryDirectory(directory);
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }
};

}  // namespace

int RunClean(const Invocation& given) {
    Invocation inv = WithPrint(given);
    AutoPrintPlace autoPlace;
    if (inv.autoPrint && inv.defaultPrint) {
        autoPlace.directory = MakeTemporaryDirectory();
        RegisterTemporaryDirectory(autoPlace.directory);
        inv.noisePrintFile = autoPlace.directory + "/vidivo.dat";
        inv.defaultPrint = false;
    }
    CheckCleanFiles(inv);
    // An unreadable input is reported before the module (in a batch, by its own file).
    // An automatic print reads the input twice (its capture, then the clean): a stream is
    // then copied whole first, and both read the copy.
    if (inv.outputDir.empty())
        AudioReader probe(inv.input, inv.autoPrint ? OnceInput::Whole : OnceInput::AsItComes,
                          inv.rawInput);
    if (!inv.plotFile.empty()) {
        // A picture that cannot be made fails the run before any work.
        CheckPlotTarget(inv.plotFile);
        PlotLibrary::Get();
    }
    if (inv.noClobber && inv.outputDir.empty() && inv.output != "-" &&
        access(inv.output.c_str(), F_OK) == 0) {
        Warn("'" + inv.output + "' exists: kept (--no-clobber), '" + inv.input + "' not cleaned");
        return 0;
    }
    // The capture's module serves the clean: loaded once, it sees its print in the
    // directory it was first opened from.
    std::unique_ptr<PrivateModuleDirectory> privateDir;
    std::unique_ptr<FilterModule> module;
    std::vector<std::string> stretchLines;
    if (inv.autoPrint) {
        // The capture takes only what shapes a print: the frame geometry. The rule and
        // its levels, the limit and --save-settings are the clean's.
        Invocation capture = inv;
        capture.command = Command::Capture;
        capture.filter.rule.reset();
        capture.filter.noisePosition.reset();
        capture.filter.bandPositions.clear();
        capture.filter.alphaPosition.reset();
        capture.filter.keepNoise = false;
        capture.filter.reduceMaxDb.reset();
        capture.filter.reduceOff = false;
        capture.filter.saveSettingsFile.clear();
        privateDir = std::make_unique<PrivateModuleDirectory>(ModulePathOf(inv), "");
        module = std::make_unique<FilterModule>(*privateDir);
        const CaptureDone done = CapturePrintSet(capture, *privateDir, *module);
        stretchLines = StretchLines(capture, done);
    }
    CleanSetup setup = LoadForClean(inv, std::move(privateDir), std::move(module));
    if (!inv.outputDir.empty()) {
        RunReport report;
        const int status = CleanBatch(inv, *setup.filters, inv.quiet ? nullptr : &report);
        if (!inv.quiet) PrintBatchSummary(inv, inv.noisePrintFile, report);
        return status;
    }
    CleanRequest request;
    request.input = inv.input;
    request.output = inv.output;
    request.options = inv.filter;
    request.channels = inv.channels;
    request.quiet = inv.quiet;
    request.format = {inv.outputType, inv.outputBits, inv.outputFloat};
    request.inPlace = inv.inPlace;
    request.strict = inv.strict;
    request.plotFile = inv.plotFile;
    request.raw = inv.rawInput;
    RunReport report;
    if (!inv.quiet) request.report = &report;  // only the summary reads it
    const CleanResult result = CleanFile(*setup.filters, request);
    if (!inv.quiet)
        PrintCleanSummary(inv, inv.noisePrintFile, report, stretchLines,
                          autoPlace.directory.empty() ? "" : "taken for this run only");
    return result.truncated ? ExitTruncated : 0;
}

int RunCapture(const Invocation& given) {
    const Invocation inv = WithPrint(given);
    // Every print of the set is captured beside a private link to the module, then
    // written to its place: the filter keeps one "vidivo.dat" beside its module.
    PrivateModuleDirectory privateDir(ModulePathOf(inv), "");
    FilterModule module(privateDir);
    const CaptureDone done = CapturePrintSet(inv, privateDir, module);
    const CaptureResult& result = done.result;
    const std::string& target = inv.noisePrintFile;
    const int status = done.truncated ? ExitTruncated : 0;
    if (inv.quiet) return status;
    std::string passage;
    if (inv.autoPrint) {
        int64_t used = 0, searched = 0;
        size_t count = 0;
        for (const QuietStretches& q : done.quiet) {
            used += q.UsedFrames();
            searched += q.framesRead;
            count += q.stretches.size();
        }
        const double rate = done.quiet.front().rate;
        char text[160];
        std::snprintf(text, sizeof text, "%zu quiet stretch%s, %.3f s of the %.3f s searched",
                      count, count == 1 ? "" : "es", static_cast<double>(used) / rate,
                      static_cast<double>(searched) / rate);
        passage = text;
        if (inv.inputs.size() > 1)
            passage += " in " + std::to_string(inv.inputs.size()) + " inputs";
    } else {
        char text[96];
        std::snprintf(text, sizeof text, "%.3f-%.3f s", result.from, result.to);
        passage = text;
        if (inv.inputs.size() > 1)
            passage += " of each of " + std::to_string(inv.inputs.size()) + " inputs";
    }
    std::printf("noise print of %s: frame size %d, %d bins, saved to %s\n", passage.c_str(),
                result.frameSize, result.frameSize / 2, target.c_str());
    if (done.prints > 1)
        std::printf("channel prints: %s ... %s\n", ChannelPrintPath(target, 1).c_str(),
                    ChannelPrintPath(target, static_cast<int>(done.prints) - 1).c_str());
    PrintCaptureSummary(inv, target, done.report, StretchLines(inv, done));
    return status;
}

int RunPrint(const Invocation& given) {
    const Invocation inv = WithPrint(given);
    if (!inv.plotFile.empty()) {
        CheckPlotTarget(inv.plotFile);
        PlotLibrary::Get();
    }
    ModuleSetup setup = LoadModule(inv, !inv.resetPrint);
    RestorationFilter filter(*setup.module);
    const std::string& shownPath = inv.noisePrintFile;

    if (inv.resetPrint) {
        // The filter's reset only empties the print of one filter object; for the user the
        // print in force is the file, so removing it is what resets it.
        filter.Settings()->ResetNoisePrint();
        // Only what reads as a print is removed: --noiseprint may name any file.
        const bool mainPresent = access(shownPath.c_str(), F_OK) == 0;
        if (mainPresent && !ReadsAsPrint(shownPath))
            ProcessingError("'" + shownPath + "' is not a noise print: it is left as it is");
        const int channelPrints = CountChannelPrints(shownPath);
        RemoveChannelPrints(shownPath, 1);  // the whole set
        RemoveCaptureRecord(shownPath);
        if (!mainPresent) {
            if (channelPrints > 0)
                std::printf("removed %d channel prints beside %s\n", channelPrints,
                            shownPath.c_str());
            else
                std::printf("no noise print at %s\n", shownPath.c_str());
            return 0;
        }
        if (unlink(shownPath.c_str()) != 0)
            ProcessingError("cannot remove '" + shownPath + "': " + std::strerror(errno));
        std::printf("removed %s: filters now start without a noise print\n", shownPath.c_str());
        return 0;
    }

    int32_t frameSize = 0;
    if (!filter.NoisePrintPresent(&frameSize)) {
        std::printf("no noise print in force (%s)\n", shownPath.c_str());
        ShowChannelPrints(inv, shownPath);
        if (!inv.plotFile.empty())
            ProcessingError("no picture drawn: there is no noise print in force (" + shownPath +
                            ")");
        return 0;
    }
    NoisePrint print;
    print.Load(setup.module->Directory());
    const int32_t bins = std::min(print.binCount, NoisePrintCapacity);
    ShowNoisePrint(shownPath, print.rawSpectrum.data(), bins, inv.rate);
    ShowChannelPrints(inv, shownPath);
    if (!inv.plotFile.empty()) {
        DrawPrintPicture(inv.plotFile, shownPath, PicturedPrints(shownPath, print, bins), inv.rate,
                         OverestimationInForce(*setup.module, inv.filter), inv.filter.settingsFile);
        std::printf("\npicture: %s\n", inv.plotFile.c_str());
    }
    return 0;
}

int RunVersion(const Invocation& inv) {
    std::printf("zirido %s\n", ZR_VERSION);
    // The module is part of the answer when it can be found; the program's own version
    // stands without it.
    try {
        FilterModule module(ModulePathOf(inv));
        std::string name;
        for (const WCHAR* p = module.Identity().filterName; *p; ++p) name += static_cast<char>(*p);
        std::printf("module: %s (%s)\n", module.Path().c_str(), name.c_str());
    } catch (const CliError& e) {
        std::printf("module: none (%s)\n", e.what());
    }
    return 0;
}

int RunRules() {
    // What each family is for and what it costs, before its first rule.
    struct Family {
        int first;
        const char* text;
    };
    static const Family families[] = {
        {1,
         "classic rules (Wiener, subtraction): for speech over steady noise, the best SNR "
         "and the cheapest; strong attenuation, little speech distortion, musical noise "
         "unless a reduction limit holds it"},
        {3,
         "Ephraim-Malah rules (smoothed by --alpha): for music and delicate material; "
         "little musical noise, but less attenuation and soft onsets smeared"},
        {7,
         "perceptual rules: gains shaped by what the signal masks; the Wolfe ones (J-O) "
         "give the most attenuation in pauses, but on speech all cost more distortion "
         "and SNR than the classic rules, and the most computation"},
    };
    const RestorationSettings defaults;
    for (int r = 0; r < RuleCount; ++r) {
        for (const Family& f : families)
            if (f.first == r) std::printf("%s\n", f.text);
        std::vector<std::string> presets = PresetsUsingRule(r);
        // "none" leaves the filter's own rule.
        if (r == defaults.rule) presets.emplace_back("none");
        std::string marks;
        for (const std::string& p : presets)
            marks += (marks.empty() ? "  \u2190 " : ", ") + p +
                     (p == DefaultPreset().name ? " (default)" : "");
        std::printf("%2d  %s%s%s\n", r, RuleTable[r].label, RuleReadsAlpha(r) ? "  [--alpha]" : "",
                    marks.c_str());
    }
    return 0;
}
