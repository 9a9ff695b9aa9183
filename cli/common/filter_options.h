// The filter's settings as a run asks for them (from options, a preset or a record), and
// how a multichannel file's channels meet the filter.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct Preset;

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
    // Values beneath --settings and the options above; null: none (a --settings record
    // without --preset holds a whole setting).
    const Preset* preset = nullptr;
    std::optional<double> reduceMaxDb;  // --reduce-max: the most any bin is lowered
    bool reduceOff = false;             // --reduce-max off: no limit, whatever the preset
};
