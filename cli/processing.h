// The two jobs the program does with a module: clean a file and capture a noise print.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "command_line.h"
#include "module_host.h"
#include "run_summary.h"

struct CleanRequest {
    std::string input;
    std::string output;
    FilterOptions options;
    ChannelMode channels = ChannelMode::Split;
    bool quiet = false;
    bool warnWithoutPrint = true;
    RunReport* report = nullptr;  // filled when given
};

// Writes the cleaned file (through a temporary file); returns the wall time in seconds.
double CleanFile(FilterModule& module, const CleanRequest& request);

struct CaptureRequest {
    std::string input;
    double start = 0.0;
    std::optional<double> end;
    FilterOptions options;
    ChannelMode channels = ChannelMode::Split;
    bool quiet = false;
    bool clockTimes = false;      // range messages in [h:]mm:ss
    RunReport* report = nullptr;  // filled when given
};

struct CaptureResult {
    int32_t frameSize = 0;    // of the print in force after the capture
    double from = 0, to = 0;  // the passage, seconds
};

// Runs the passage through a filter with "Get noiseprint" on; the filter saves the print
// beside its module at the stream's stop. CliError(2) when no print came of it.
CaptureResult CaptureNoisePrint(FilterModule& module, const CaptureRequest& request);
