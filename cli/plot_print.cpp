/*
 * Turns captured noise prints into a picture for the plot library. DrawPrintPicture measures the
 * first print, converts each print to levels per bin with BinLevelsDbfs, builds the texts and
 * hands the whole over as one ZrPrintPlot. That struct borrows its pointers, so the strings and
 * vectors behind it must live unchanged until the draw call returns. OverestimationInForce reads
 * its figures back from a filter and not from the options.
 */
#include "plot_print.h"

#include <cmath>
#include <cstdio>

#include "cli_error.h"
#include "control/slider_scale.h"
#include "filter_control.h"
#include "noise_print_view.h"
#include "plot_library.h"
#include "signal/window_tables.h"
#include "time_text.h"

namespace {

std::string BaseName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Applies the options to a fresh filter and asks it for its factors, so a value that the options
// leave open is reported as the filter holds it. A getter that fails leaves that entry of the
// result at its initial value.
Overestimation OverestimationInForce(FilterModule& module, const FilterOptions& options) {
    RestorationFilter filter(module);
    filter.Apply(options);
    Overestimation result;
    float factor = 1.0f;
    if (SUCCEEDED(filter.Settings()->GetNoiseOverestimation(&factor)))
        result.noiseDb = FactorToDb(factor);
    for (int band = 1; band <= BarkBandCount; ++band) {
        factor = 1.0f;
        if (SUCCEEDED(filter.Settings()->GetBandOverestimation(band, &factor)))
            result.bandDb[static_cast<size_t>(band - 1)] = FactorToDb(factor);
    }
    return result;
}

std::vector<float> BinLevelsDbfs(const std::vector<float>& raw, int windowType) {
    // A band's level is its mean bin power over N x sum w^2, times N (noise_print_view.h):
    // for one bin that is its power over sum w^2.
    const double energy = WindowEnergy(windowType, 2 * static_cast<int32_t>(raw.size()));
    std::vector<float> levels(raw.size());
    // A bin equal to the energy gives 0 dB and one a thousandth of it -30 dB. The floor of 1e-30
    // keeps log10 away from zero, so an empty bin comes out at -300 dB, the value also used when
    // the window has no energy.
    for (size_t k = 0; k < raw.size(); ++k)
        levels[k] = energy > 0
                        ? static_cast<float>(10.0 * std::log10(std::max(raw[k] / energy, 1e-30)))
                        : -300.0f;
    return levels;
}

void DrawPrintPicture(const std::string& plotPath, const std::string& printPath,
                      const std::vector<PrintForPicture>& prints, std::optional<int> rate,
                      const Overestimation& over, const std::string& settingsFile) {
    const auto record = ReadCaptureRecord(printPath);
    if (!rate && record && record->rate > 0) rate = record->rate;
    // Without a record, or with one whose window has no table, window 2 is taken. The choice
    // shifts the levels, since they are divided by the window's energy.
    const int window = record && WindowTableFor(record->window) ? record->window : 2;
    // The first print alone gives the bin count, the band levels and the frame size in the
    // subtitle, so prints must not be empty and the other prints need at least as many bins.
    const std::vector<float>& main = prints.front().raw;
    const int32_t bins = static_cast<int32_t>(main.size());
    const auto levels = MeasurePrint(main.data(), bins, window);
    if (!levels)
        ProcessingError("cannot draw " + printPath + ": " + std::to_string(bins) +
                        " bins is not the print of a frame size of the filter");

    std::vector<std::vector<float>> curveLevels;
    std::vector<ZrPrintCurve> curves;
    for (const PrintForPicture& p : prints) curveLevels.push_back(BinLevelsDbfs(p.raw, window));
    for (size_t i = 0; i < prints.size(); ++i)
        curves.push_back({prints[i].label.c_str(), curveLevels[i].data()});

    char level[64];
    std::snprintf(level, sizeof level, "noise level %.1f dBFS", levels->totalDbfs);
    std::string subtitle;
    if (record)
        subtitle = "captured from " + BaseName(record->source) + ", " +
                   FormatTime(record->from, record->clock) + " to " +
                   FormatTime(record->to, record->clock) + "; ";
    subtitle += "frame size " + std::to_string(2 * bins);
    if (rate) subtitle += " at " + std::to_string(*rate) + " Hz";
    subtitle += "; " + std::string(level);
    // The overestimations themselves stand under the spectrum.
    if (!settingsFile.empty()) subtitle += "; settings from " + BaseName(settingsFile);
    if (!record)
        subtitle += "; no capture record: window " + std::string(WindowName(window)) + " assumed";

    float bandDbfs[BarkBandCount];
    for (size_t b = 0; b < BarkBandCount; ++b)
        bandDbfs[b] = static_cast<float>(levels->bandDbfs[b]);
    const std::string title = "noise print " + printPath;
    ZrPrintPlot plot{};
    plot.title = title.c_str();
    plot.subtitle = subtitle.c_str();
    // Stays 0 when neither the caller nor the capture record gave a rate.
    plot.rate = rate.value_or(0);
    plot.binCount = bins;
    plot.curveCount = static_cast<int32_t>(curves.size());
    plot.curves = curves.data();
    plot.bandFirstBin = levels->bandFirstBin.data();
    plot.bandDbfs = bandDbfs;
    plot.noiseDb = over.noiseDb;
    plot.bandDb = over.bandDb.data();
    PlotLibrary::Get().DrawPrint(plot, plotPath);
}
