// Named presets: each a whole choice of the filter's settings and of the reduction limit,
// for one kind of recording. A preset lies beneath a --settings record, which lies beneath
// the options given on the command line.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "print/noise_print.h"

struct FilterOptions;

struct Preset {
    const char* name = "";
    const char* purpose = "";  // what it is for, one line, as --help shows it
    // Every field is set, except in "none", which leaves the filter's own defaults.
    std::optional<int> rule{};
    std::optional<double> noiseDb{};  // overall overestimation, 0.2 dB steps
    std::optional<std::array<double, BarkBandCount>> bandDb{};  // per band, 0.2 dB steps
    std::optional<int> frameSize{};
    std::optional<int> overlap{};  // percent
    std::optional<int> window{};   // 0 hanning, 1 blackman, 2 blackman-harris
    std::optional<double> alpha{};
    std::optional<double> reduceMaxDb{};  // none: no limit
};

// The table, in the order --help lists it; the first is the default.
const std::vector<Preset>& Presets();
const Preset& DefaultPreset();
// The preset called `name`, or null.
const Preset* FindPreset(const std::string& name);
// "speech, gentle, strong, hum or none".
std::string PresetNames();

// The preset as options, each at the slider position it stands for (no file names).
FilterOptions PresetOptions(const Preset& preset);

// The bands whose overestimation is not 0 dB, as runs of equal values: "bands 1-17
// +1.6 dB", "band 25 -1.0 dB".
std::vector<std::string> BandRuns(const std::array<double, BarkBandCount>& bandDb);
// "rule 1, noise +6.0 dB, frame 4096, overlap 75 %, hanning, alpha 0.98, at most 30 dB
// lowered"; for "none", what it keeps.
std::string DescribePreset(const Preset& preset);
// The options given on the command line that take the place of the preset's values
// ("--rule", "--settings", ...), in the order of the preset's fields.
std::vector<std::string> PresetOverrides(const FilterOptions& options);
// The names of the presets that use `rule`.
std::vector<std::string> PresetsUsingRule(int rule);
