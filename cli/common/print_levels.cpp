// A noise print's levels in dBFS, the same at every frame size and window.
#include "common/print_levels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "signal/window_tables.h"

namespace {

double Db(double power) { return 10.0 * std::log10(std::max(power, 1e-30)); }

}  // namespace

const char* WindowName(int windowType) {
    const auto window = WindowTypeOf(windowType);
    return window ? NamesOf(*window).option : "unknown";
}

std::optional<PrintLevels> MeasurePrint(const float* raw, int32_t binCount, int windowType) {
    const int32_t n = 2 * binCount;
    bool known = false;
    for (int32_t size = 1024; size <= 16384; size *= 2) known = known || n == size;
    const double energy = WindowEnergy(windowType, n);
    if (!known || energy <= 0) return std::nullopt;

    // Bin 0 stands once in the energy, every other kept bin twice (for its mirror); the
    // Nyquist bin, which the print does not keep, is taken as equal to the bin below it.
    auto weight = [&](int32_t k) { return k == 0 ? 1.0 : 2.0; };
    const double scale = 1.0 / (static_cast<double>(n) * energy);
    double total = raw[binCount - 1];
    for (int32_t k = 0; k < binCount; ++k) total += weight(k) * raw[k];

    PrintLevels levels;
    levels.totalDbfs = Db(total * scale);
    for (int b = 1; b <= BarkBandCount; ++b) {
        int32_t first = 0, end = 0;
        NoisePrint::BandBins(b, binCount, first, end);
        levels.bandFirstBin[static_cast<size_t>(b - 1)] = first;
        if (b == BarkBandCount) levels.bandFirstBin[BarkBandCount] = end;
        double sum = 0, bins = 0;
        for (int32_t k = first; k < end; ++k) {
            sum += weight(k) * raw[k];
            bins += weight(k);
        }
        // The band's mean density spread over all 2M bin slots of the spectrum.
        levels.bandDbfs[static_cast<size_t>(b - 1)] =
            bins > 0 ? Db(sum / bins * static_cast<double>(n) * scale) : -300.0;
    }
    return levels;
}

std::vector<float> ConvertPrint(const float* raw, int32_t bins, int fromWindow, int fromRate,
                                int32_t toBins, int toWindow, int toRate) {
    const double scale =
        WindowEnergy(toWindow, 2 * toBins) / WindowEnergy(fromWindow, 2 * bins) * toRate / fromRate;
    // One new bin spans `width` old ones, centred on old bin `k * width`.
    const double width = static_cast<double>(toRate) / fromRate * bins / toBins;
    const double last = bins - 0.5;  // the old bins cover [-0.5, bins - 0.5)
    std::vector<float> out(static_cast<size_t>(toBins));
    for (int32_t k = 0; k < toBins; ++k) {
        const double centre = k * width;
        double value = 0;
        if (width <= 1.0) {
            const double x = std::min(centre, static_cast<double>(bins - 1));
            const auto j = static_cast<int32_t>(x);
            const double f = x - j;
            value = j + 1 < bins ? (1 - f) * raw[j] + f * raw[j + 1] : raw[j];
        } else {
            const double from = std::max(centre - width / 2, -0.5);
            const double to = std::min(centre + width / 2, last);
            double sum = 0;
            for (auto j = static_cast<int32_t>(std::floor(from + 0.5)); j < bins && j - 0.5 < to;
                 ++j) {
                const double overlap = std::min(to, j + 0.5) - std::max(from, j - 0.5);
                if (overlap > 0) sum += overlap * raw[j];
            }
            value = to > from ? sum / (to - from) : raw[bins - 1];
        }
        out[static_cast<size_t>(k)] = static_cast<float>(value * scale);
    }
    return out;
}

std::string PrintFileText(const std::vector<float>& raw) {
    std::string text = std::string(NoisePrintHeader) + "\n" + std::to_string(raw.size()) + "\n";
    char buf[32];
    for (float v : raw) {
        std::snprintf(buf, sizeof buf, "%.9g\n", static_cast<double>(v));
        text += buf;
    }
    return text;
}
