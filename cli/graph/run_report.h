// What a run did, gathered for its summary and its picture: the settings in force as
// the filter reports them, the levels removed, the time taken.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "streams/level_meter.h"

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
    size_t filesCleaned = 0;         // a batch: the inputs whose output was written
    std::vector<std::string> notes;  // what the run changed to fit, such as a converted print
};

// Reads the settings in force from a filter once its options are applied.
void DescribeFilter(RestorationFilter& filter, RunReport& report);
