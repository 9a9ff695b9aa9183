/*
 * Carries out the clean, capture, print and rules commands and turns each outcome into an exit
 * status, 0 or ExitTruncated for input that was cut short. Apart from the rules listing, each
 * command first loads the filter module through LoadModule, which decides whether the module runs
 * from its own place or from a private directory. That choice settles which noise print file the
 * module works with, so the commands keep the module's print path apart from the file the user
 * named. Failures go to ProcessingError.
 */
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
#include "processing.h"
#include "rules/rule_table.h"
#include "whole_file.h"

namespace {

std::string ModulePathOf(const Invocation& inv) {
    return inv.module.empty() ? DefaultModulePath() : inv.module;
}

struct FileStamp {
    bool exists = false;
    struct stat st {};
    // Two absent files compare equal whatever their stat data holds. Inode and nanosecond time are
    // included because a rewritten print often has the same size as the old one.
    bool operator==(const FileStamp& o) const {
        return exists == o.exists &&
               (!exists || (st.st_ino == o.st.st_ino && st.st_size == o.st.st_size &&
                            st.st_mtim.tv_sec == o.st.st_mtim.tv_sec &&
                            st.st_mtim.tv_nsec == o.st.st_mtim.tv_nsec));
    }
};

FileStamp StampOf(const std::string& path) {
    FileStamp s;
    // Any stat failure counts as absent, not just a missing file.
    s.exists = stat(path.c_str(), &s.st) == 0;
    return s;
}

// A module of the user's choice, or the same module seen from a private directory that
// holds a copy of the --noiseprint file (when it exists and `copyPrint` is set).
struct ModuleSetup {
    // Members are destroyed in reverse order, so the module goes before the directory it was
    // loaded from; keep this order.
    std::unique_ptr<PrivateModuleDirectory> privateDir;
    std::unique_ptr<FilterModule> module;
};

// copyPrint is false where the named file is to be written or removed, so it need not exist or be
// readable then. Without a named file the flag has no effect.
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
    request.format = {inv.outputType, inv.outputBits, inv.outputFloat};
    request.inPlace = inv.inPlace;
    request.strict = inv.strict;
    return CleanFile(*setup.module, request).truncated ? ExitTruncated : 0;
}

int RunCapture(const Invocation& inv) {
    AudioReader probe(inv.input);
    ModuleSetup setup = LoadModule(inv, false);
    const std::string printPath = setup.module->NoisePrintPath();
    // Must be taken before the capture runs, since success is judged by the difference between the
    // two stamps.
    FileStamp before = StampOf(printPath);

    CaptureRequest request;
    request.input = inv.input;
    request.start = inv.start;
    request.end = inv.end;
    request.options = inv.filter;
    request.channels = inv.channels;
    request.quiet = inv.quiet;
    request.strict = inv.strict;
    CaptureResult result = CaptureNoisePrint(*setup.module, request);

    // The filter saves silently; whether it could is seen on the disk.
    FileStamp after = StampOf(printPath);
    std::string target = inv.noisePrintFile.empty() ? printPath : inv.noisePrintFile;
    if (!after.exists || after == before)
        ProcessingError("capture failed: the noise print could not be saved to '" + printPath +
                        "'" + (inv.noisePrintFile.empty() ? " (try --noiseprint FILE)" : ""));
    // Runs after the stamp check, so a capture that saved nothing does not replace the user's
    // earlier file with a stale print.
    if (!inv.noisePrintFile.empty())
        WriteFileAtomically(inv.noisePrintFile,
                            ReadWholeFile(printPath, NoisePrintReadLimit, "noise print"));
    std::printf("noise print of %.3f-%.3f s: frame size %d, %d bins, saved to %s\n", result.from,
                result.to, result.frameSize, result.frameSize / 2, target.c_str());
    return result.truncated ? ExitTruncated : 0;
}

int RunPrint(const Invocation& inv) {
    ModuleSetup setup = LoadModule(inv, !inv.resetPrint);
    RestorationFilter filter(*setup.module);
    // With a named file, messages and the removal below refer to the user's file, not to the copy
    // in the private directory.
    const std::string shownPath =
        inv.noisePrintFile.empty() ? setup.module->NoisePrintPath() : inv.noisePrintFile;

    if (inv.resetPrint) {
        // The filter's reset only empties the print of one filter object; for the user the
        // print in force is the file, so removing it is what resets it.
        filter.Settings()->ResetNoisePrint();
        if (unlink(shownPath.c_str()) != 0) {
            // A file already gone counts as success, so a reset can be repeated.
            if (errno == ENOENT) {
                std::printf("no noise print at %s\n", shownPath.c_str());
                return 0;
            }
            // Relies on ProcessingError not returning; otherwise the removal would be reported as
            // done.
            ProcessingError("cannot remove '" + shownPath + "': " + std::strerror(errno));
        }
        std::printf("removed %s: filters now start without a noise print\n", shownPath.c_str());
        return 0;
    }

    int32_t frameSize = 0;
    if (!filter.NoisePrintPresent(&frameSize)) {
        std::printf("no noise print in force (%s)\n", shownPath.c_str());
        return 0;
    }
    NoisePrint print;
    print.Load(setup.module->Directory());
    std::printf("noise print: %s\n", shownPath.c_str());
    std::printf("frame size:  %d\n", frameSize);
    std::printf("bins:        %d\n", print.binCount);
    // The count comes from the loaded print, so it is clamped before it indexes rawSpectrum. Zero
    // bins skips the statistics, which divide by it.
    int32_t bins = std::min(print.binCount, NoisePrintCapacity);
    if (bins > 0) {
        double sum = 0;
        // Strict comparisons keep the lowest bin on a tie: powers 3, 1, 1, 5 give lo = 1 and hi =
        // 3.
        int lo = 0, hi = 0;
        for (int k = 0; k < bins; ++k) {
            float v = print.rawSpectrum[k];
            sum += v;
            if (v < print.rawSpectrum[lo]) lo = k;
            if (v > print.rawSpectrum[hi]) hi = k;
        }
        // The floor keeps log10 away from zero; a silent bin prints as -300.0 dB.
        auto db = [](double p) { return 10.0 * std::log10(std::max(p, 1e-30)); };
        // Bin frequencies at the 44.1 kHz the print's band layout assumes.
        auto hz = [&](int k) { return k * 44100.0 / (2.0 * bins); };
        std::printf("mean power:  %.1f dB\n", db(sum / bins));
        // With 1024 bins, bin 100 is shown as 100 * 44100 / 2048, or 2153 Hz.
        std::printf("strongest:   %.1f dB at bin %d (%.0f Hz at 44.1 kHz)\n",
                    db(print.rawSpectrum[hi]), hi, hz(hi));
        std::printf("weakest:     %.1f dB at bin %d (%.0f Hz at 44.1 kHz)\n",
                    db(print.rawSpectrum[lo]), lo, hz(lo));
    }
    return 0;
}

int RunRules() {
    // Default-constructed settings supply the rule to mark, so the listing follows a changed
    // default by itself.
    const RestorationSettings defaults;
    for (int r = 0; r < RuleCount; ++r)
        std::printf("%2d  %s%s%s\n", r, RuleTable[r].label, RuleReadsAlpha(r) ? "  [--alpha]" : "",
                    r == defaults.rule ? "  (default)" : "");
    return 0;
}
