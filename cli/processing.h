// The two jobs the program does with a module: clean a file and capture a noise print.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "audio_format.h"
#include "command_line.h"
#include "module_host.h"

struct CleanRequest {
    std::string input;
    std::string output;
    FilterOptions options;
    ChannelMode channels = ChannelMode::Split;
    bool quiet = false;
    bool warnWithoutPrint = true;
    OutputChoice format;   // --type, --bits, --float
    bool inPlace = false;  // the output may be the input
    bool strict = false;   // an input that ends early is an error
};

struct CleanResult {
    double seconds = 0;      // wall time
    bool truncated = false;  // the input ended before its promised length
};

// Writes the cleaned file (see AudioWriter for where it goes). CliError(1) when the output
// is the input without inPlace; CliError(2) on failure, and with `strict` when the input
// ends early. A warning on standard error (unless quiet) for an input that ends early or
// holds values that are not finite.
CleanResult CleanFile(FilterModule& module, const CleanRequest& request);

struct CaptureRequest {
    std::string input;
    double start = 0.0;
    std::optional<double> end;
    FilterOptions options;
    ChannelMode channels = ChannelMode::Split;
    bool quiet = false;
    bool strict = false;
};

struct CaptureResult {
    int32_t frameSize = 0;    // of the print in force after the capture
    double from = 0, to = 0;  // the passage, seconds
    bool truncated = false;   // the input ended before its promised length
};

// Runs the passage through a filter with "Get noiseprint" on; the filter saves the print
// beside its module at the stream's stop. CliError(2) when no print came of it.
CaptureResult CaptureNoisePrint(FilterModule& module, const CaptureRequest& request);
