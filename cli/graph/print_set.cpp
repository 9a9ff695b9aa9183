// The main and channel prints, each given to its filter through a private module directory.
#include "graph/print_set.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <cerrno>
#include <cstring>

#include "common/cli_error.h"
#include "control/settings.h"
#include "common/presets.h"
#include "common/print_levels.h"
#include "files/capture_record.h"
#include "files/whole_file.h"
#include "print/noise_print.h"
#include "base/user_place.h"

// Manages the noise print files of a set and gives each filter the print its stream should see.
// FilterSource puts a print into the one private module directory, constructs the filter under the
// same lock, and applies the options after releasing it. The Create overload taking a StreamUse
// starts from the plain one: it then returns that filter, refuses the print, or converts the print
// and builds a second filter. m_lock covers the directory's print, m_installed and m_notes;
// m_origin is read without it, so SetOrigin belongs before any concurrent Create.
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
        // A CliError while reading counts as "not a print"; exceptions of other types still reach
        // the caller.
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
        // Checked file by file, just before each removal: if ch3 fails here, ch1 and ch2 are
        // already gone.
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
    // An empty directory stays empty instead of becoming a bare file name in the working
    // directory. No separator is added, so UserDataDirectory has to end its path with '/'.
    return dir.empty() ? dir : dir + NoisePrintFileName;
}

std::string DefaultPrintPath(const std::string& modulePath, bool capture) {
    const std::string user = UserPrintPath();
    const std::string path = AbsolutePath(modulePath);
    // Keeps the slash: "/opt/m/x.so" gives "/opt/m/" plus the print's name.
    const std::string beside = path.substr(0, path.find_last_of('/') + 1) + NoisePrintFileName;
    if (user.empty()) return beside;
    // The channel count matters for a set whose main print is missing: its ch1 alone still selects
    // the user's path.
    if (capture || access(user.c_str(), F_OK) == 0 || CountChannelPrints(user) > 0) return user;
    // With no print in either place the result is the user's path, so the returned file need not
    // exist.
    return access(beside.c_str(), F_OK) == 0 ? beside : user;
}

FilterSource::FilterSource(FilterModule& module) : m_module(module) {}

// The private directory is held by pointer and must outlive this object. An index into `prints` is
// the print number: the main print at 0, channel 1 at 1.
FilterSource::FilterSource(FilterModule& module, PrivateModuleDirectory& privateDir,
                           std::vector<std::optional<std::string>> prints)
    : m_module(module), m_privateDir(&privateDir), m_prints(std::move(prints)) {}

RestorationFilter FilterSource::Create(int print, const FilterOptions& options) {
    std::optional<RestorationFilter> filter;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // m_installed starts at -1, which matches no print, so the first call always installs.
        // Later calls for the same print skip the write.
        if (m_privateDir && print != m_installed) {
            const auto& bytes = m_prints.at(static_cast<size_t>(print));
            m_privateDir->InstallPrint(bytes ? &*bytes : nullptr);
            m_installed = print;
        }
        // Constructed before the lock is released: the filter reads its print on creation, and
        // another thread could otherwise swap the file first.
        filter.emplace(m_module);
    }
    filter->Apply(FollowPrint(*filter, options));
    return std::move(*filter);
}

namespace {

std::string Hz(int rate) { return std::to_string(rate) + " Hz"; }

}  // namespace

RestorationFilter FilterSource::Create(int print, const FilterOptions& options,
                                       const StreamUse& use) {
    RestorationFilter filter = Create(print, options);
    int32_t printFrame = 0;
    // Without a private directory there are no stored print bytes to convert, so the filter goes
    // out as it is.
    if (!m_privateDir || !filter.NoisePrintPresent(&printFrame)) return filter;
    // "none" is the filter exactly as a media graph runs it: its print as it is.
    if (options.preset && std::string_view(options.preset->name) == "none") return filter;
    // Rule 0 passes the signal through: the print plays no part unless only the noise is kept.
    int8_t rule = 0;
    uint8_t keepNoise = 0;
    if (SUCCEEDED(filter.Settings()->GetRule(&rule)) &&
        SUCCEEDED(filter.Settings()->GetKeepOnlyNoise(&keepNoise)) && rule == 0 && !keepNoise)
        return filter;

    // Channels taken one by one and interleaved are different spectra: no conversion
    // between them. A print of one channel says nothing of that and serves either.
    const bool printInterleaved = m_origin.channels > 1 && !m_origin.split;
    // An origin with 0 channels (unknown) or 1 leaves both flags false, and the mode check below
    // passes.
    const bool printSplit = m_origin.channels > 1 && m_origin.split;
    const bool runInterleaved = use.fileChannels > 1 && use.mode == ChannelMode::Interleaved;
    // An interleaved print is refused for a one-channel file too, because runInterleaved is false
    // there.
    if ((printInterleaved && !runInterleaved) || (printSplit && runInterleaved))
        ProcessingError(std::string("the noise print was captured ") +
                        (printInterleaved ? "with --channels interleaved" : "channel by channel") +
                        ", this clean runs " +
                        (runInterleaved ? "with --channels interleaved" : "channel by channel") +
                        ": capture the print the way you clean, or clean " +
                        (printInterleaved ? "with --channels interleaved" : "without it"));
    if (printInterleaved && m_origin.channels != use.fileChannels)
        ProcessingError("the noise print was captured from " + std::to_string(m_origin.channels) +
                        " interleaved channels, the input has " + std::to_string(use.fileChannels) +
                        ": capture a print from this input");

    // An unknown capture rate is taken to be the file's own, which rules out both the refusal and
    // a rate conversion below.
    const int printRate = m_origin.rate > 0 ? m_origin.rate : use.rate;
    // A print from 44100 Hz ends at 22050 Hz, so a 48000 Hz input is refused; the reverse pair
    // goes on to conversion.
    if (use.rate > 0 && use.rate > printRate)
        ProcessingError("the noise print was captured at " + Hz(printRate) +
                        " and knows nothing of the noise above " + Hz(printRate / 2) +
                        "; the input is at " + Hz(use.rate) +
                        ": capture a print from this input (zirido capture FILE --start S "
                        "--end S)");
    int8_t window = 0;
    int32_t frame = 0;
    filter.Settings()->GetWindowType(&window);
    filter.Settings()->GetFrameSize(&frame);
    const bool otherRate = use.rate > 0 && use.rate != printRate;
    // A different window type alone does not lead to a conversion; only the frame size or the rate
    // does.
    if (printFrame == frame && !otherRate) return filter;
    bool known = false;
    for (int32_t size : FrameSizes) known = known || size == printFrame;
    if (!known) return filter;  // a hand-made print: the run warns

    NoisePrint held;
    const auto& bytes = m_prints.at(static_cast<size_t>(print));
    // Conversion starts from the stored bytes, not the directory, which may hold another stream's
    // print by now.
    if (!bytes || !held.Parse(*bytes)) return filter;
    // -1 means the capture window is unknown; the run's window is then assumed. 0 is a valid
    // window type.
    const int fromWindow = m_origin.window >= 0 ? m_origin.window : window;
    // Sizes are passed as half frames: a print of frame 2048 going to frame 4096 is passed as 1024
    // and 2048.
    const std::string text =
        PrintFileText(ConvertPrint(held.rawSpectrum.data(), printFrame / 2, fromWindow, printRate,
                                   frame / 2, window, otherRate ? use.rate : printRate));
    std::optional<RestorationFilter> fitted;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_privateDir->InstallPrint(&text);
        // The directory now holds a converted text that is none of the stored prints. -1 makes the
        // next plain Create install its print again, even for the same number.
        m_installed = -1;
        fitted.emplace(m_module);
        std::string note = "the noise print, captured at frame size " + std::to_string(printFrame) +
                           (otherRate ? " and " + Hz(printRate) : std::string()) +
                           ", was converted to frame size " + std::to_string(frame) +
                           (otherRate ? " and " + Hz(use.rate) : std::string()) +
                           " (the same noise level per hertz)";
        // Channels converted in the same way produce the same text, so they share one note.
        if (std::find(m_notes.begin(), m_notes.end(), note) == m_notes.end())
            m_notes.push_back(std::move(note));
    }
    // The second filter is new and has none of the options yet; those applied to the first do not
    // carry over.
    fitted->Apply(FollowPrint(*fitted, options));
    return std::move(*fitted);
}

std::vector<std::string> FilterSource::Notes() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_notes;
}

// Works on a copy, so the same caller's options can serve filters whose prints differ in frame
// size.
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
