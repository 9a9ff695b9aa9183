/*
 * Keeps the table of named presets and the functions that look them up, turn them into filter
 * options and describe them. The table stores decibels and plain values; PresetOptions converts
 * levels and alpha to the positions that FilterOptions carries, while DescribePreset prints the
 * table's values directly. A field that a preset leaves unset stays unset in the options, so
 * "none" yields options with nothing chosen. The order of the rows matters, since the first is the
 * default.
 */
#include "presets.h"

#include <cstdio>

#include "command_line.h"
#include "control/slider_scale.h"
#include "noise_print_view.h"

namespace {

constexpr std::array<double, BarkBandCount> FlatBands{};

// Bands 1-17 at +1.6 dB and the hiss bands above 3.7 kHz at +2.6 dB.
constexpr std::array<double, BarkBandCount> SpeechBands = [] {
    std::array<double, BarkBandCount> bands{};
    for (size_t b = 0; b < bands.size(); ++b) bands[b] = b < 17 ? 1.6 : 2.6;
    return bands;
}();

// Filled by a loop because an initializer with one value would leave the other bands at 0.
constexpr std::array<double, BarkBandCount> StrongBands = [] {
    std::array<double, BarkBandCount> bands{};
    for (double& b : bands) b = 4.2;
    return bands;
}();

// Chosen with the quality harness (bench/quality: spoken voices under white, pink, brown,
// hum and crackle at 0, 5 and 10 dB SNR, against sox and ffmpeg); its README has the
// tables. Each noise print is captured at the frame size that `capture` runs with, so
// `hum`'s long frames reach `clean` through its print.
// clang-format off
const std::vector<Preset> Table = {
    {.name = "speech",
     .purpose = "voices over steady noise or hiss; a floor keeps them natural",
     .rule = 1, .noiseDb = 6.2, .bandDb = SpeechBands, .frameSize = 4096, .overlap = 75,
     .window = 0, .alpha = 0.98, .reduceMaxDb = 23.0},
    {.name = "gentle",
     .purpose = "music and delicate material: smooth gains, moderate reduction",
     .rule = 4, .noiseDb = 3.0, .bandDb = FlatBands, .frameSize = 4096, .overlap = 75,
     .window = 0, .alpha = 0.98, .reduceMaxDb = 15.0},
    {.name = "strong",
     .purpose = "heavy steady noise, where clarity counts more than naturalness",
     .rule = 1, .noiseDb = 6.2, .bandDb = StrongBands, .frameSize = 4096, .overlap = 75,
     .window = 0, .alpha = 0.98, .reduceMaxDb = 40.0},
    {.name = "hum",
     .purpose = "mains hum and its harmonics: long frames resolve the close lines",
     .rule = 1, .noiseDb = 6.2, .bandDb = FlatBands, .frameSize = 8192, .overlap = 75,
     .window = 0, .alpha = 0.98, .reduceMaxDb = 30.0},
    {.name = "none",
     .purpose = "the filter's own stored settings and no limit (as before presets)"},
};
// clang-format on

std::string Format(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

}  // namespace

const std::vector<Preset>& Presets() { return Table; }

const Preset& DefaultPreset() { return Table.front(); }

// Matches the exact name, case included, and returns null for an unknown one. The pointer leads
// into the constant Table, so it stays valid while the program runs.
const Preset* FindPreset(const std::string& name) {
    for (const Preset& p : Table)
        if (name == p.name) return &p;
    return nullptr;
}

// Gives "speech, gentle, strong, hum or none": "or" stands before the last name and commas before
// the others.
std::string PresetNames() {
    std::string names;
    for (size_t i = 0; i < Table.size(); ++i)
        names += (i == 0 ? "" : i + 1 < Table.size() ? ", " : " or ") + std::string(Table[i].name);
    return names;
}

// The limit reduceMaxDb is not among the values copied here, so a caller that wants it has to read
// it from the preset.
FilterOptions PresetOptions(const Preset& p) {
    FilterOptions o;
    o.rule = p.rule;
    o.frameSize = p.frameSize;
    o.overlap = p.overlap;
    o.window = p.window;
    if (p.noiseDb) o.noisePosition = NoisePositionFromDb(*p.noiseDb);
    // Bands count from 1 and the array from 0. A flat preset still gets an entry for each band, at
    // 0 dB, which is not the same as giving no bands.
    if (p.bandDb)
        for (int band = 1; band <= BarkBandCount; ++band)
            o.bandPositions.emplace_back(band, BandPositionFromDb((*p.bandDb)[band - 1]));
    if (p.alpha) o.alphaPosition = AlphaPositionFromValue(*p.alpha);
    return o;
}

// Joins neighbouring bands of equal value. SpeechBands gives "bands 1-17 +1.6 dB" and "bands 18-25
// +2.6 dB"; a run of zeros is stepped over without a text, so FlatBands gives an empty list.
std::vector<std::string> BandRuns(const std::array<double, BarkBandCount>& db) {
    std::vector<std::string> runs;
    for (size_t first = 0, last = 0; first < db.size(); first = last + 1) {
        last = first;
        while (last + 1 < db.size() && db[last + 1] == db[first]) ++last;
        if (db[first] == 0.0) continue;
        runs.push_back((first == last ? "band " + std::to_string(first + 1)
                                      : "bands " + std::to_string(first + 1) + "-" +
                                            std::to_string(last + 1)) +
                       Format(" %+.1f dB", db[first]));
    }
    return runs;
}

std::string DescribePreset(const Preset& p) {
    if (!p.rule) return "the filter's own settings, no limit";
    std::string text = "rule " + std::to_string(*p.rule);
    if (p.noiseDb) text += ", noise " + Format("%+.1f dB", *p.noiseDb);
    if (p.bandDb)
        for (const std::string& run : BandRuns(*p.bandDb)) text += ", " + run;
    if (p.frameSize) text += ", frame " + std::to_string(*p.frameSize);
    if (p.overlap) text += ", overlap " + std::to_string(*p.overlap) + " %";
    if (p.window) text += std::string(", ") + WindowName(*p.window);
    if (p.alpha) text += ", alpha " + Format("%g", *p.alpha);
    text += p.reduceMaxDb ? ", lowers at most " + Format("%g dB", *p.reduceMaxDb) : ", no limit";
    return text;
}

// Lists an option as soon as it is set, even to the preset's own value, so it must be given the
// options as they were before any preset values are merged in.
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
    add(o.reduceMaxDb.has_value(), "--reduce-max");
    return names;
}

// A preset without a rule holds an empty optional, which equals no number, so "none" is not
// listed. Rule 1 gives speech, strong and hum.
std::vector<std::string> PresetsUsingRule(int rule) {
    std::vector<std::string> names;
    for (const Preset& p : Table)
        if (p.rule == rule) names.emplace_back(p.name);
    return names;
}
