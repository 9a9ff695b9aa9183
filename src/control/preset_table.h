// Named presets: each a whole choice of the filter's settings and of the reduction limit,
// for one kind of recording. The table is plain data shared by every host (the command
// line's --preset, the LV2 bundle's presets), so each value is written once.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "print/noise_print.h"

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
