// The noise print's picture: its spectrum in dBFS against frequency, the 25 bands and the
// overestimation that a clean would apply in each.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "common/filter_options.h"
#include "print/noise_print.h"
#include "graph/module_host.h"

struct Overestimation {
    float noiseDb = 0;                          // overall
    std::array<float, BarkBandCount> bandDb{};  // each band's own, on top of the overall
};

// The overestimations a clean with `options` would run with: the filter's defaults, then
// the settings record, --noise-db and --band, set on a new filter of `module` the way a run
// sets them. The picture takes its settings from here and nowhere else.
Overestimation OverestimationInForce(FilterModule& module, const FilterOptions& options);

struct PrintForPicture {
    std::string label;       // "print", "channel 1", ...
    std::vector<float> raw;  // the print's mean power per bin
};

// Draws `prints` (the print in force first, then the channel prints of its set) to
// `plotPath`. The rate is `rate`, else the capture record's, else unknown (the axis is
// in bins). CliError(2) on failure.
void DrawPrintPicture(const std::string& plotPath, const std::string& printPath,
                      const std::vector<PrintForPicture>& prints, std::optional<int> rate,
                      const Overestimation& overestimation, const std::string& settingsFile);

// Per bin, the level of a white noise with that bin's density: the print's levels as the
// print view gives them for its bands, bin by bin.
std::vector<float> BinLevelsDbfs(const std::vector<float>& raw, int windowType);
