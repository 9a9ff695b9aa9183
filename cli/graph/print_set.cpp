// The main and channel prints, each given to its filter through a private module directory.
#include "graph/print_set.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/cli_error.h"
#include "control/settings.h"
#include "files/capture_record.h"
#include "files/whole_file.h"
#include "print/noise_print.h"
#include "print/user_place.h"

int CountChannelPrints(const std::string& mainPrint) {
    int n = 0;
    while (access(ChannelPrintPath(mainPrint, n + 1).c_str(), F_OK) == 0) ++n;
    return n;
}

bool ReadsAsPrint(const std::string& path) {
    try {
        NoisePrint print;
        return print.Parse(ReadWholeFile(path, NoisePrintReadLimit, "noise print"));
    } catch (const CliError&) {
        return false;
    }
}

void RemoveCaptureRecord(const std::string& printPath) {
    const std::string record = CaptureRecordPath(printPath);
    if (ReadsAsCaptureRecord(record)) unlink(record.c_str());
}

void RemoveChannelPrints(const std::string& mainPrint, int from) {
    for (int c = from;; ++c) {
        const std::string path = ChannelPrintPath(mainPrint, c);
        if (access(path.c_str(), F_OK) != 0) return;
        if (!ReadsAsPrint(path))
            ProcessingError("'" + path + "' is not a noise print: it is left as it is");
        // The capture's record goes with its print.
        RemoveCaptureRecord(path);
        if (unlink(path.c_str()) != 0)
            ProcessingError("cannot remove '" + path + "': " + std::strerror(errno));
    }
}

std::string UserPrintPath() {
    const std::string dir = UserDataDirectory();
    return dir.empty() ? dir : dir + NoisePrintFileName;
}

std::string DefaultPrintPath(const std::string& modulePath, bool capture) {
    const std::string user = UserPrintPath();
    const std::string path = AbsolutePath(modulePath);
    const std::string beside = path.substr(0, path.find_last_of('/') + 1) + NoisePrintFileName;
    if (user.empty()) return beside;
    if (capture || access(user.c_str(), F_OK) == 0 || CountChannelPrints(user) > 0) return user;
    return access(beside.c_str(), F_OK) == 0 ? beside : user;
}

FilterSource::FilterSource(FilterModule& module) : m_module(module) {}

FilterSource::FilterSource(FilterModule& module, PrivateModuleDirectory& privateDir,
                           std::vector<std::optional<std::string>> prints)
    : m_module(module), m_privateDir(&privateDir), m_prints(std::move(prints)) {}

RestorationFilter FilterSource::Create(int print, const FilterOptions& options) {
    std::optional<RestorationFilter> filter;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_privateDir && print != m_installed) {
            const auto& bytes = m_prints.at(static_cast<size_t>(print));
            m_privateDir->InstallPrint(bytes ? &*bytes : nullptr);
            m_installed = print;
        }
        filter.emplace(m_module);
    }
    filter->Apply(FollowPrint(*filter, options));
    return std::move(*filter);
}

FilterOptions FollowPrint(RestorationFilter& filter, const FilterOptions& options) {
    FilterOptions o = options;
    int32_t printFrame = 0;
    // Set even when it is the filter's now: a preset's frame size comes later.
    if (o.frameSize || !o.settingsFile.empty() || !filter.NoisePrintPresent(&printFrame)) return o;
    // A print of a size the filter cannot run (a hand-made file) leaves the frame size
    // alone; the run then warns that the two differ.
    for (int32_t size : FrameSizes)
        if (size == printFrame) o.frameSize = printFrame;
    return o;
}
