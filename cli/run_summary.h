// The few lines on standard error after clean and capture: which print, which rule and
// settings, how much was removed, how long it took.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "level_meter.h"

class RestorationFilter;

struct RunReport {
    double seconds = 0;       // wall time of the run
    double audioSeconds = 0;  // length of the audio processed
    double from = 0, to = 0;  // capture: the passage, seconds
    int rule = 0;
    int frameSize = 0;
    int window = 0;
    bool keepNoise = false;  // the output is what the rule removed
    bool printPresent = false;
    int printFrameSize = 0;
    std::vector<std::string> settings;  // those that differ from the defaults
    std::optional<double> reduceMaxDb;  // clean: the reduction limit in force
    LevelChange levels;
};

// Reads the settings in force from a filter once its options are applied.
void DescribeFilter(RestorationFilter& filter, RunReport& report);

// `printPath`: the print the run used (or wrote), as the user knows it.
void PrintCleanSummary(const Invocation& inv, const std::string& printPath,
                       const RunReport& report);
void PrintCaptureSummary(const Invocation& inv, const std::string& printPath,
                         const RunReport& report);
