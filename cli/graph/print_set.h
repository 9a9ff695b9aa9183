// A print set: the main noise print (over all channels, the file a filter that knows no
// sets reads) and, beside it, one print per channel as "<stem>.ch<N><ext>" (noise.dat:
// noise.ch1.dat, noise.ch2.dat; beside the module: vidivo.ch1.dat ...). Every file is in
// the filter's own print format.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/filter_options.h"
#include "graph/filter_control.h"
#include "graph/module_host.h"
#include "print/channel_print.h"

// How many channel prints lie beside `mainPrint`: ch1, ch2, ... up to the first missing.
int CountChannelPrints(const std::string& mainPrint);
// Removes the channel prints beside `mainPrint` from `from` (1-based) on, each with its
// capture record; CliError(2) when one cannot be removed, or does not read as a print (a
// file of the user's that only has the name of one is never removed).
void RemoveChannelPrints(const std::string& mainPrint, int from);
// Whether `path` holds a noise print the filter would load (a regular file of the
// print's format); removals check this first.
bool ReadsAsPrint(const std::string& path);
// Removes the capture record beside the print at `printPath` when it reads as one.
void RemoveCaptureRecord(const std::string& printPath);

// The user's own print, "vidivo.dat" in the user's data folder; empty when the
// environment names no such folder.
std::string UserPrintPath();
// The print a run uses when --noiseprint names none. A capture writes the user's own
// (beside the module when no user folder is known). Every other run reads the user's when
// it or a channel print of its set exists, else the one beside `modulePath`, which is
// where prints were kept before and where a module's other hosts keep theirs.
std::string DefaultPrintPath(const std::string& modulePath, bool capture);

// Which print a stream's filter starts with.
inline constexpr int MainPrint = 0;  // else the 1-based channel

// Creates the filters of a run, each with the print its stream should see: the main one
// or its channel's. The filter reads its print beside its module when it is created, so
// one private module directory serves every print, the print copied in just before each
// filter is made; the module is loaded once. (Loading it again through another link
// gives the same module, which would only ever see the first directory.)
// What a print set's capture record tells of how it was captured; zero or -1 where
// nothing is known (a print made by another host).
struct PrintOrigin {
    int rate = 0;
    int window = -1;
    int channels = 0;
    bool split = true;  // channels averaged one after the other, else interleaved
};

// What a stream's filter is for: the file's rate (0: unknown) and how its channels meet
// the filter.
struct StreamUse {
    int rate = 0;
    int fileChannels = 1;
    ChannelMode mode = ChannelMode::Split;
};

class FilterSource {
public:
    // Filters with the print beside `module` (no channel prints).
    explicit FilterSource(FilterModule& module);
    // Filters of a module seen from `privateDir` that see the print `prints[k]` for
    // k = MainPrint or a channel; an absent entry means no print.
    FilterSource(FilterModule& module, PrivateModuleDirectory& privateDir,
                 std::vector<std::optional<std::string>> prints);

    int ChannelPrints() const { return m_prints.empty() ? 0 : int(m_prints.size()) - 1; }

    // A filter with print `print` and the options applied. Without --frame or a
    // --settings record the frame size is the print's (when there is one). Safe to call
    // from several threads.
    RestorationFilter Create(int print, const FilterOptions& options);
    // The same for a stream of `use`, its print made to fit the run: a print of another
    // frame size, or captured at a higher rate, is converted to the run's frame size,
    // window and rate (the same noise density per hertz), which Notes() then says. A
    // print that cannot describe the stream is refused, CliError(2), saying what to do:
    // one captured at a lower rate than the file's, or in the other channel mode. The
    // preset "none" (the filter exactly) takes the print as it is.
    RestorationFilter Create(int print, const FilterOptions& options, const StreamUse& use);
    void SetOrigin(const PrintOrigin& origin) { m_origin = origin; }
    // The conversions made so far, each once.
    std::vector<std::string> Notes();

private:
    FilterModule& m_module;
    PrivateModuleDirectory* m_privateDir = nullptr;
    std::vector<std::optional<std::string>> m_prints;
    std::mutex m_lock;
    int m_installed = -1;  // which print the private directory holds now
    PrintOrigin m_origin;
    std::vector<std::string> m_notes;
};

// The options with the frame size the filter's print was captured with, unless the
// options name one (--frame, or a --settings record).
FilterOptions FollowPrint(RestorationFilter& filter, const FilterOptions& options);
