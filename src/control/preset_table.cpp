#include "control/preset_table.h"

namespace {

constexpr std::array<double, BarkBandCount> FlatBands{};

// Bands 1-17 at +1.6 dB and the hiss bands above 3.7 kHz at +2.6 dB.
constexpr std::array<double, BarkBandCount> SpeechBands = [] {
    std::array<double, BarkBandCount> bands{};
    for (size_t b = 0; b < bands.size(); ++b) bands[b] = b < 17 ? 1.6 : 2.6;
    return bands;
}();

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

}  // namespace

const std::vector<Preset>& Presets() { return Table; }

const Preset& DefaultPreset() { return Table.front(); }

const Preset* FindPreset(const std::string& name) {
    for (const Preset& p : Table)
        if (name == p.name) return &p;
    return nullptr;
}
