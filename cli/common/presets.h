// What the command line makes of the presets (control/preset_table.h). A preset lies
// beneath a --settings record, which lies beneath the options given on the command line.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "control/preset_table.h"

struct FilterOptions;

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
