/*
 * Writes the summaries that go to standard error after a clean or a capture. DescribeFilter fills
 * part of a RunReport from the filter itself, listing the settings that differ from the defaults;
 * the two Print functions then turn the report and the invocation into lines of text. The report's
 * times, levels and limit are not set here, so the caller has to fill them before printing. The
 * helpers return phrases that are joined as they stand.
 */
#include "run_summary.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "control/settings.h"
#include "control/slider_scale.h"
#include "filter_control.h"
#include "noise_print_view.h"
#include "presets.h"
#include "print/noise_print.h"
#include "rules/rule_table.h"
#include "time_text.h"

namespace {

std::string Format(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

// The range check guards the index into RuleTable; a number outside it is printed without a label.
std::string RuleText(int rule) {
    if (rule < 0 || rule >= RuleCount) return "rule " + std::to_string(rule);
    return "rule " + std::to_string(rule) + " \"" + RuleTable[rule].label + "\"";
}

std::string Settings(const RunReport& r) {
    std::string text;
    for (const auto& s : r.settings) text += (text.empty() ? "" : ", ") + s;
    if (r.reduceMaxDb)
        text += (text.empty() ? "" : ", ") + Format("lowers at most %g dB", *r.reduceMaxDb);
    return text.empty() ? "default settings" : text;
}

// The preset in force and what takes the place of its values.
std::string PresetText(const FilterOptions& o, const RunReport& r) {
    if (!o.preset) return "no preset (the settings record holds every setting)";
    std::string text = "preset " + std::string(o.preset->name);
    std::vector<std::string> over = PresetOverrides(o);
    if (!over.empty()) {
        std::string names;
        for (size_t i = 0; i < over.size(); ++i)
            names += (i == 0 ? "" : i + 1 < over.size() ? ", " : " and ") + over[i];
        text += ", overridden by " + names;
    }
    // With neither --frame nor a settings file, a size other than the preset's is put down to the
    // print. "speech" asks for 4096; run with a print made at 8192, it adds "; frame size 8192
    // from the noise print".
    if (o.preset->frameSize && !o.frameSize && o.settingsFile.empty() &&
        r.frameSize != *o.preset->frameSize)
        text += "; frame size " + std::to_string(r.frameSize) + " from the noise print";
    return text;
}

// An empty value means that the input was silent, an infinite one that the output was.
std::string Removed(const std::optional<double>& db) {
    if (!db) return "nothing (silent input)";
    if (std::isinf(*db)) return "everything";
    return Format("%.1f dB", *db);
}

// 60 s of audio done in 2 s reads "took 2.00 s, 30.0x real time". The speed is left out when
// either time is 0, which also avoids a division by zero.
std::string Timing(const RunReport& r) {
    std::string text = "took " + Format("%.2f s", r.seconds);
    if (r.seconds > 0 && r.audioSeconds > 0)
        text += ", " + Format("%.1fx real time", r.audioSeconds / r.seconds);
    return text;
}

// The text begins with its own separator, so the caller can append it directly; without a capture
// record it is empty.
std::string PrintOrigin(const std::string& printPath) {
    auto record = ReadCaptureRecord(printPath);
    if (!record) return "";
    return "; captured from " + record->source + ", " + FormatTime(record->from, record->clock) +
           " to " + FormatTime(record->to, record->clock);
}

}  // namespace

// Reads the values in force from the filter, wherever they came from, and compares them with a
// default-constructed RestorationSettings.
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
    // Cleared so that describing a filter into a used report does not add to the old list.
    out.clear();
    if (frameSize != defaults.frameSize) out.push_back("frame " + std::to_string(frameSize));
    if (overlap != GeometryToOverlap(defaults.frameSize, defaults.hop))
        out.push_back("overlap " + std::to_string(overlap) + " %");
    if (window != defaults.windowType) out.push_back(std::string("window ") + WindowName(window));
    // SUCCEEDED is tested first, so that factor is compared only after the getter has succeeded.
    // The band loop below reuses the variable and relies on the same order.
    if (SUCCEEDED(s->GetNoiseOverestimation(&factor)) && factor != defaults.noiseOverestimation)
        out.push_back("noise " + Format("%+.1f dB", FactorToDb(factor)));
    std::array<double, BarkBandCount> bandDb{};
    // A band with factor 1, or one that cannot be read, stays at 0 dB, and BandRuns passes over
    // zeros. Only raised or lowered bands are listed.
    for (int band = 1; band <= BarkBandCount; ++band)
        if (SUCCEEDED(s->GetBandOverestimation(band, &factor)) && factor != 1.0f)
            bandDb[static_cast<size_t>(band - 1)] = FactorToDb(factor);
    for (std::string& run : BandRuns(bandDb)) out.push_back(std::move(run));
    if (SUCCEEDED(s->GetEmsrAlpha(&alpha)) && alpha != defaults.emsrAlpha)
        out.push_back("alpha " + Format("%g", alpha));
    // Kept as a flag as well as in the list, because PrintCleanSummary words its line on levels
    // differently when the output is the removed part.
    report.keepNoise = SUCCEEDED(s->GetKeepOnlyNoise(&keep)) && keep;
    if (report.keepNoise) out.push_back("keep noise");
}

// Expects a report that DescribeFilter has filled; otherwise the rule, settings and print lines
// show only the report's initial values.
void PrintCleanSummary(const Invocation& inv, const std::string& printPath, const RunReport& r) {
    std::fprintf(stderr, "zirido: cleaned %s -> %s\n", inv.input.c_str(), inv.output.c_str());
    if (r.printPresent)
        std::fprintf(stderr, "  noise print %s, frame size %d%s\n", printPath.c_str(),
                     r.printFrameSize, PrintOrigin(printPath).c_str());
    else
        std::fprintf(stderr, "  no noise print in force (%s)\n", printPath.c_str());
    std::fprintf(stderr, "  %s\n", PresetText(inv.filter, r).c_str());
    std::fprintf(stderr, "  %s, %s\n", RuleText(r.rule).c_str(), Settings(r).c_str());
    // With --keep-noise the output is the part removed: its level below the input's.
    std::fprintf(stderr, "  %s %s over the whole file, %s over its quietest tenth\n",
                 r.keepNoise ? "output (the removed part) below the input by" : "removed",
                 Removed(r.levels.wholeDb).c_str(), Removed(r.levels.quietestTenthDb).c_str());
    std::fprintf(stderr, "  %s\n", Timing(r).c_str());
}

// Names the print without asking whether one is present, so it is meant for a capture that
// succeeded; CaptureNoisePrint raises an error when no print came of the passage.
void PrintCaptureSummary(const Invocation& inv, const std::string& printPath, const RunReport& r) {
    std::fprintf(stderr, "zirido: captured a noise print from %s\n", inv.input.c_str());
    std::fprintf(stderr, "  noise print %s, frame size %d\n", printPath.c_str(), r.printFrameSize);
    std::fprintf(stderr, "  %s\n", PresetText(inv.filter, r).c_str());
    std::fprintf(stderr, "  passage %s to %s, %s\n", FormatTime(r.from, inv.clockTimes).c_str(),
                 FormatTime(r.to, inv.clockTimes).c_str(), Settings(r).c_str());
    std::fprintf(stderr, "  %s\n", Timing(r).c_str());
}
