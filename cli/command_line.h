// The command line: commands, options and their checks. Every fault found here is a bad
// command line (exit status 1).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class Command { Clean, Capture, Print, Rules, Demo, Help };
enum class ChannelMode { Split, Interleaved };

// Filter settings asked for on the command line; the slider quantities are kept as the
// page's slider positions.
struct FilterOptions {
    std::optional<int> rule;
    std::optional<int> frameSize;
    std::optional<int> overlap;
    std::optional<int> window;
    std::optional<int> noisePosition;
    std::vector<std::pair<int, int>> bandPositions;  // band 1-25, slider position
    std::optional<int> alphaPosition;
    bool keepNoise = false;
    std::string settingsFile;
    std::string saveSettingsFile;
};

struct Invocation {
    Command command = Command::Help;
    std::string input;
    std::string output;
    double start = 0.0;  // capture passage, seconds
    std::optional<double> end;
    FilterOptions filter;
    std::string noisePrintFile;
    std::string module;  // empty: the default module beside the program
    ChannelMode channels = ChannelMode::Split;
    bool quiet = false;
    bool resetPrint = false;  // print reset (else show)
    std::string demoDir;
    bool demoScore = false;  // demo DIR score: judge outputs that another host left in DIR
};

Invocation ParseCommandLine(const std::vector<std::string>& args);
const char* UsageText();

// Parses a rule given as its index (0-24) or as its label character (0-9, A-O).
std::optional<int> ParseRule(const std::string& text);
