#include "print_set.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli_error.h"
#include "control/settings.h"
#include "noise_print_view.h"

int CountChannelPrints(const std::string& mainPrint) {
    int n = 0;
    while (access(ChannelPrintPath(mainPrint, n + 1).c_str(), F_OK) == 0) ++n;
    return n;
}

void RemoveChannelPrints(const std::string& mainPrint, int from) {
    for (int c = from;; ++c) {
        const std::string path = ChannelPrintPath(mainPrint, c);
        // The capture's record goes with its print.
        unlink(CaptureRecordPath(path).c_str());
        if (unlink(path.c_str()) == 0) continue;
        if (errno == ENOENT) return;
        ProcessingError("cannot remove '" + path + "': " + std::strerror(errno));
    }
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
