#include "commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <memory>

#include "audio_reader.h"
#include "cli_error.h"
#include "control/settings.h"
#include "filter_control.h"
#include "host/noise_print.h"
#include "module_host.h"
#include "noise_print_view.h"
#include "processing.h"
#include "rules/rule_table.h"
#include "run_summary.h"
#include "zirido_config.h"
#include "whole_file.h"

namespace {

std::string ModulePathOf(const Invocation& inv) {
    return inv.module.empty() ? DefaultModulePath() : inv.module;
}

struct FileStamp {
    bool exists = false;
    struct stat st {};
    bool operator==(const FileStamp& o) const {
        return exists == o.exists &&
               (!exists || (st.st_ino == o.st.st_ino && st.st_size == o.st.st_size &&
                            st.st_mtim.tv_sec == o.st.st_mtim.tv_sec &&
                            st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec));
    }
};

FileStamp StampOf(const std::string& path) {
    FileStamp s;
    s.exists = stat(path.c_str(), &s.st) == 0;
    return s;
}

// A module of the user's choice, or the same module seen from a private directory that
// holds a copy of the --noiseprint file (when it exists and `copyPrint` is set).
struct ModuleSetup {
    std::unique_ptr<PrivateModuleDirectory> privateDir;
    std::unique_ptr<FilterModule> module;
};

ModuleSetup LoadModule(const Invocation& inv, bool copyPrint) {
    ModuleSetup setup;
    std::string path = ModulePathOf(inv);
    if (!inv.noisePrintFile.empty()) {
        if (copyPrint && access(inv.noisePrintFile.c_str(), R_OK) != 0)
            ProcessingError("cannot read noise print '" + inv.noisePrintFile +
                            "': " + std::strerror(errno));
        setup.privateDir = std::make_unique<PrivateModuleDirectory>(
            path, copyPrint ? inv.noisePrintFile : std::string());
        path = setup.privateDir->ModulePath();
    }
    setup.module = std::make_unique<FilterModule>(path);
    return setup;
}

}  // namespace

int RunClean(const Invocation& inv) {
    AudioReader probe(inv.input);  // an unreadable input is reported before the module
    ModuleSetup setup = LoadModule(inv, true);
    CleanRequest request;
    request.input = inv.input;
    request.output = inv.output;
    request.options = inv.filter;
    request.channels = inv.channels;
    request.quiet = inv.quiet;
    RunReport report;
    request.report = &report;
    CleanFile(*setup.module, request);
    if (!inv.quiet)
        PrintCleanSummary(
            inv, inv.noisePrintFile.empty() ? setup.module->NoisePrintPath() : inv.noisePrintFile,
            report);
    return 0;
}

int RunCapture(const Invocation& inv) {
    AudioReader probe(inv.input);
    ModuleSetup setup = LoadModule(inv, false);
    const std::string printPath = setup.module->NoisePrintPath();
    FileStamp before = StampOf(printPath);

    CaptureRequest request;
    request.input = inv.input;
    request.start = inv.start;
    request.end = inv.end;
    request.options = inv.filter;
    request.channels = inv.channels;
    request.quiet = inv.quiet;
    request.clockTimes = inv.clockTimes;
    RunReport report;
    request.report = &report;
    CaptureResult result = CaptureNoisePrint(*setup.module, request);

    // The filter saves silently; whether it could is seen on the disk.
    FileStamp after = StampOf(printPath);
    std::string target = inv.noisePrintFile.empty() ? printPath : inv.noisePrintFile;
    if (!after.exists || after == before)
        ProcessingError("capture failed: the noise print could not be saved to '" + printPath +
                        "'" + (inv.noisePrintFile.empty() ? " (try --noiseprint FILE)" : ""));
    if (!inv.noisePrintFile.empty())
        WriteFileAtomically(inv.noisePrintFile, ReadWholeFile(printPath));
    WriteCaptureRecord(
        target, {AbsolutePath(inv.input), result.from, result.to, inv.clockTimes, probe.Info().rate,
                 probe.Info().channels, inv.channels == ChannelMode::Split, report.window,
                 result.frameSize});
    std::printf("noise print of %.3f-%.3f s: frame size %d, %d bins, saved to %s\n", result.from,
                result.to, result.frameSize, result.frameSize / 2, target.c_str());
    if (!inv.quiet) PrintCaptureSummary(inv, target, report);
    return 0;
}

int RunPrint(const Invocation& inv) {
    ModuleSetup setup = LoadModule(inv, !inv.resetPrint);
    RestorationFilter filter(*setup.module);
    const std::string shownPath =
        inv.noisePrintFile.empty() ? setup.module->NoisePrintPath() : inv.noisePrintFile;

    if (inv.resetPrint) {
        // The filter's reset only empties the print of one filter object; for the user the
        // print in force is the file, so removing it is what resets it.
        filter.Settings()->ResetNoisePrint();
        unlink(CaptureRecordPath(shownPath).c_str());
        if (unlink(shownPath.c_str()) != 0) {
            if (errno == ENOENT) {
                std::printf("no noise print at %s\n", shownPath.c_str());
                return 0;
            }
            ProcessingError("cannot remove '" + shownPath + "': " + std::strerror(errno));
        }
        std::printf("removed %s: filters now start without a noise print\n", shownPath.c_str());
        return 0;
    }

    if (!filter.NoisePrintPresent()) {
        std::printf("no noise print in force (%s)\n", shownPath.c_str());
        return 0;
    }
    NoisePrint print;
    print.Load(setup.module->Directory());
    ShowNoisePrint(shownPath, print.rawSpectrum.data(),
                   std::min(print.binCount, NoisePrintCapacity), inv.rate);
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
    const RestorationSettings defaults;
    for (int r = 0; r < RuleCount; ++r)
        std::printf("%2d  %s%s%s\n", r, RuleTable[r].label, RuleReadsAlpha(r) ? "  [--alpha]" : "",
                    r == defaults.rule ? "  (default)" : "");
    return 0;
}
