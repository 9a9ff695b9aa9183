// The two jobs the program does with a module: clean a file and capture a noise print.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "files/audio_format.h"
#include "files/audio_reader.h"
#include "app/command_line.h"
#include "graph/module_host.h"
#include "graph/print_set.h"
#include "app/run_summary.h"
#include "app/quiet_stretches.h"
#include "streams/channel_store.h"

struct CleanRequest {
    std::string input;
    std::string output;
    FilterOptions options;
    ChannelMode channels = ChannelMode::Split;
    bool quiet = false;
    bool showProgress = true;     // progress, unless quiet
    OutputChoice format;          // --type, --bits, --float
    bool inPlace = false;         // the output may be the input
    bool strict = false;          // an input that ends early is an error
    RunReport* report = nullptr;  // filled when given
    std::string plotFile;         // the picture of the run, written before the output
    std::optional<RawInput> raw;  // --raw-input: the input's samples have no header
};

struct CleanResult {
    double seconds = 0;      // wall time
    bool truncated = false;  // the input ended before its promised length
};

// Writes the cleaned file (see AudioWriter for where it goes). In split mode each
// channel's filter gets its channel's print when the set has one for every channel of the
// file, else every filter gets the main print. CliError(1) when the output is the input
// without inPlace; CliError(2) on failure, when a filter that needs a print (a rule other
// than 0, without --keep-noise) has none, and with `strict` when the input ends early. A
// warning on standard error (unless quiet) for an input that ends early or holds values
// that are not finite.
CleanResult CleanFile(FilterSource& filters, const CleanRequest& request);

// The one-line reason why a run without a print fails, with how to get one.
std::string NoPrintMessage();

struct CaptureRequest {
    std::vector<std::string> inputs;  // the passage of each, one after the other
    int channel = 0;                  // 0: every channel; else only this one (1-based)
    double start = 0.0;
    std::optional<double> end;
    FilterOptions options;
    ChannelMode channels = ChannelMode::Split;
    bool quiet = false;
    bool clockTimes = false;      // range messages in [h:]mm:ss
    bool warnAboutInput = true;   // an input that ends early or holds non-finite values
    bool strict = false;          // an input that ends early is an error
    RunReport* report = nullptr;  // filled when given
    // Where the inputs' channels are kept, one entry per input, across the captures of one
    // run; null: each channel is read from its input.
    std::map<size_t, std::unique_ptr<ChannelStore>>* stores = nullptr;
};

struct CaptureResult {
    int32_t frameSize = 0;    // of the print in force after the capture
    double from = 0, to = 0;  // the passage in the first input, seconds
    int channels = 0;         // of every input; 0 when the inputs differ
    bool truncated = false;   // an input ended before its promised length
};

// Runs the passages through a filter with "Get noiseprint" on; the filter saves the print
// beside its module at the stream's stop. CliError(2) when no print came of it, or when
// the inputs differ in rate or sample format (one print covers one kind of stream).
CaptureResult CaptureNoisePrint(FilterModule& module, const CaptureRequest& request);

// The frames a capture with `options` cuts (frame size, hop, window) and how the channels
// reach it, from a filter set up as CaptureNoisePrint sets one up (the same warnings,
// --save-settings written); `report` gets the filter's settings.
FrameCut CaptureFrameCut(FilterModule& module, const FilterOptions& options, ChannelMode channels,
                         RunReport& report);
