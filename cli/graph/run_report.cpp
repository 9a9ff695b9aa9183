// The settings in force, as the filter reports them, for the summary and the picture.
#include "graph/run_report.h"

#include <array>
#include <cstdio>

#include "common/format_value.h"
#include "common/presets.h"
#include "common/print_levels.h"
#include "control/settings.h"
#include "control/slider_scale.h"
#include "graph/filter_control.h"

// Reads the settings back from the filter itself, so the report shows what is in force rather than
// what was asked for. Plain values go into their own fields, and each setting that differs from a
// default-constructed RestorationSettings adds a short phrase to report.settings. That list is
// rebuilt on each call, while fields such as levels and notes are left alone.
void DescribeFilter(RestorationFilter& filter, RunReport& report) {
    const RestorationSettings defaults;
    IRestorationSettings* s = filter.Settings();
    int8_t rule = 0, window = 0, overlap = 0;
    int32_t frameSize = 0;
    float factor = 1, alpha = 0;
    uint8_t keep = 0;
    s->GetRule(&rule);
    s->GetWindowType(&window);
    s->GetFrameSize(&frameSize);
    s->GetOverlap(&overlap);
    report.rule = rule;
    report.frameSize = frameSize;
    report.window = window;
    report.printPresent = filter.NoisePrintPresent(&report.printFrameSize);

    auto& out = report.settings;
    out.clear();
    if (frameSize != defaults.frameSize) out.push_back("frame " + std::to_string(frameSize));
    // The filter reports overlap in percent but the defaults hold a hop, so the default is
    // converted before comparing.
    if (overlap != GeometryToOverlap(defaults.frameSize, defaults.hop))
        out.push_back("overlap " + std::to_string(overlap) + " %");
    if (window != defaults.windowType) out.push_back(std::string("window ") + WindowName(window));
    if (SUCCEEDED(s->GetNoiseOverestimation(&factor)) && factor != defaults.noiseOverestimation)
        out.push_back("noise " + FormatValue("%+.1f dB", FactorToDb(factor)));
    // 0 dB stands for an unchanged band: a factor of 1, or one that could not be read, leaves its
    // entry at zero.
    std::array<double, BarkBandCount> bandDb{};
    // The filter numbers bands from 1, the array from 0: band 1 goes to element 0.
    for (int band = 1; band <= BarkBandCount; ++band)
        if (SUCCEEDED(s->GetBandOverestimation(band, &factor)) && factor != 1.0f)
            bandDb[static_cast<size_t>(band - 1)] = FactorToDb(factor);
    for (std::string& run : BandRuns(bandDb)) out.push_back(std::move(run));
    if (SUCCEEDED(s->GetEmsrAlpha(&alpha)) && alpha != defaults.emsrAlpha)
        out.push_back("alpha " + FormatValue("%g", alpha));
    report.keepNoise = SUCCEEDED(s->GetKeepOnlyNoise(&keep)) && keep;
    if (report.keepNoise) out.push_back("keep noise");
}
