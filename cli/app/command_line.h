// The command line: commands, options and their checks. Every fault found here is a bad
// command line (exit status 1).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/filter_options.h"
#include "files/audio_reader.h"

enum class Command { Clean, Capture, Print, Rules, Demo, Help, Version };

struct Invocation {
    Command command = Command::Help;
    std::string input;  // the first of `inputs`
    std::string output;
    std::vector<std::string> inputs;  // clean -d and capture take several
    std::string outputDir;            // clean -d DIR: every input into DIR under its own name
    int jobs = 0;                     // -j N: files in flight at once; 0: one per core
    double start = 0.0;               // capture passage, seconds
    std::optional<double> end;
    // capture --auto, clean --auto-print: the print is taken from the input's quietest,
    // steadiest stretches (within --start and --end when given).
    bool autoPrint = false;
    bool clockTimes = false;  // the passage was given as [h:]mm:ss: messages answer alike
    FilterOptions filter;
    std::string noisePrintFile;
    bool defaultPrint = false;  // noisePrintFile is the default print, not one the user named
    std::string module;         // empty: the default module beside the program
    ChannelMode channels = ChannelMode::Split;
    bool quiet = false;
    bool progress = false;    // progress even when standard error is not a terminal
    std::optional<int> rate;  // print: the rate its frequencies are shown at
    bool resetPrint = false;  // print reset (else show)
    std::string demoDir;
    // Values that were moved to the nearest step the filter takes; shown on standard error.
    std::vector<std::string> warnings;
    std::optional<RawInput> rawInput;  // --raw-input: the input is samples without a header
    std::string outputType;            // --type: the output's container
    int outputBits = 0;                // --bits 16 | 24 | 32
    bool outputFloat = false;
    bool noClobber = false;  // -n: an output that exists is kept, its input not cleaned
    bool inPlace = false;    // the output may be the input, replaced when done
    bool strict = false;     // an input that ends early is an error
    bool demoScore = false;  // demo DIR score: judge outputs that another host left in DIR
    std::string plotFile;    // --plot: a picture of the print, or of the clean, as PNG
};

Invocation ParseCommandLine(const std::vector<std::string>& args);
const char* UsageText();

// Options that were given but cannot change this run, for the rule and frame size in
// force (known once the settings are loaded); `capture` for a capture, where only the
// frame geometry matters to the print.
std::vector<std::string> IneffectiveOptions(const FilterOptions& options, int rule, int frameSize,
                                            bool capture);
