// The presets table and how a preset becomes filter options.
#include "common/presets.h"

#include <cstdio>

#include "common/format_value.h"
#include "common/filter_options.h"
#include "control/slider_scale.h"
#include "common/print_levels.h"

// Turns entries of the preset table into filter options and into the text that messages show.
// Nothing is kept between calls: each function reads the table or the argument it is given and
// returns a fresh value. A setting that a preset leaves empty stays empty in the options and is
// left out of its description, whose band part is the list of runs joined by commas.
std::string PresetNames() {
    std::string names;
    for (size_t i = 0; i < Presets().size(); ++i)
        names += (i == 0                     ? ""
                  : i + 1 < Presets().size() ? ", "
                                             : " or ") +
                 std::string(Presets()[i].name);
    return names;
}

// The preset's limit on lowering is not carried over: reduceMaxDb and preset stay unset here, so a
// caller that needs the limit reads it from the preset.
FilterOptions PresetOptions(const Preset& p) {
    FilterOptions o;
    o.rule = p.rule;
    o.frameSize = p.frameSize;
    o.overlap = p.overlap;
    o.window = p.window;
    if (p.noiseDb) o.noisePosition = NoisePositionFromDb(*p.noiseDb);
    // Every band gets an entry, those at 0 dB too. Bands count from 1, the array from 0.
    if (p.bandDb)
        for (int band = 1; band <= BarkBandCount; ++band)
            o.bandPositions.emplace_back(band, BandPositionFromDb((*p.bandDb)[band - 1]));
    if (p.alpha) o.alphaPosition = AlphaPositionFromValue(*p.alpha);
    return o;
}

std::vector<std::string> BandRuns(const std::array<double, BarkBandCount>& db) {
    std::vector<std::string> runs;
    for (size_t first = 0, last = 0; first < db.size(); first = last + 1) {
        // Values join a run only when exactly equal, so two that differ but print alike at one
        // decimal stay separate runs.
        last = first;
        while (last + 1 < db.size() && db[last + 1] == db[first]) ++last;
        // Skipped only after the run is measured, so the loop steps over it whole: bands 1-3 at 2,
        // 4-24 at 0 and 25 at -1 give "bands 1-3 +2.0 dB" and "band 25 -1.0 dB".
        if (db[first] == 0.0) continue;
        runs.push_back((first == last ? "band " + std::to_string(first + 1)
                                      : "bands " + std::to_string(first + 1) + "-" +
                                            std::to_string(last + 1)) +
                       FormatValue(" %+.1f dB", db[first]));
    }
    return runs;
}

std::string DescribePreset(const Preset& p) {
    // Without a rule the description ends here, whatever other fields are set.
    if (!p.rule) return "the filter's own settings, no limit";
    std::string text = "rule " + std::to_string(*p.rule);
    if (p.noiseDb) text += ", noise " + FormatValue("%+.1f dB", *p.noiseDb);
    if (p.bandDb)
        for (const std::string& run : BandRuns(*p.bandDb)) text += ", " + run;
    if (p.frameSize) text += ", frame " + std::to_string(*p.frameSize);
    if (p.overlap) text += ", overlap " + std::to_string(*p.overlap) + " %";
    if (p.window) text += std::string(", ") + WindowName(*p.window);
    if (p.alpha) text += ", alpha " + FormatValue("%g", *p.alpha);
    text +=
        p.reduceMaxDb ? ", lowers at most " + FormatValue("%g dB", *p.reduceMaxDb) : ", no limit";
    return text;
}

std::vector<std::string> PresetOverrides(const FilterOptions& o) {
    std::vector<std::string> names;
    auto add = [&](bool given, const char* name) {
        if (given) names.emplace_back(name);
    };
    add(!o.settingsFile.empty(), "--settings");
    add(o.rule.has_value(), "--rule");
    add(o.noisePosition.has_value(), "--noise-db");
    add(!o.bandPositions.empty(), "--band");
    add(o.frameSize.has_value(), "--frame");
    add(o.overlap.has_value(), "--overlap");
    add(o.window.has_value(), "--window");
    add(o.alphaPosition.has_value(), "--alpha");
    // Switching the limit off replaces the preset's limit just as a number does, though
    // reduceMaxDb is then empty.
    add(o.reduceMaxDb.has_value() || o.reduceOff, "--reduce-max");
    return names;
}

std::vector<std::string> PresetsUsingRule(int rule) {
    std::vector<std::string> names;
    // A preset without a rule matches no number, since an empty optional never equals an int.
    for (const Preset& p : Presets())
        if (p.rule == rule) names.emplace_back(p.name);
    return names;
}
