// The summary lines on standard error after a clean or a capture.
#include "app/run_summary.h"
#include "common/messages.h"

#include <cmath>
#include <cstdio>

#include "common/format_value.h"
#include "files/capture_record.h"
#include "common/presets.h"
#include "rules/rule_table.h"
#include "common/time_text.h"

namespace {

// A number outside the table is printed bare, since RuleTable has no entry to index for it.
std::string RuleText(int rule) {
    if (rule < 0 || rule >= RuleCount) return "rule " + std::to_string(rule);
    return "rule " + std::to_string(rule) + " \"" + RuleTable[rule].label + "\"";
}

// Joins the report's settings with ", " and puts the reduction limit last, as it has its own
// field. An empty text becomes "default settings", so the summary line always says something here.
std::string Settings(const RunReport& r) {
    std::string text;
    for (const auto& s : r.settings) text += (text.empty() ? "" : ", ") + s;
    if (r.reduceMaxDb)
        text += (text.empty() ? "" : ", ") + FormatValue("lowers at most %g dB", *r.reduceMaxDb);
    return text.empty() ? "default settings" : text;
}

// The preset in force and what takes the place of its values.
std::string PresetText(const FilterOptions& o, const RunReport& r) {
    // ParseCommandLine leaves the preset null when --settings was given without --preset.
    if (!o.preset) return "no preset (the settings record holds every setting)";
    std::string text = "preset " + std::string(o.preset->name);
    std::vector<std::string> over = PresetOverrides(o);
    if (!over.empty()) {
        std::string names;
        // Three names read "a, b and c": the second has i + 1 = 2 < 3 and takes a comma, the last
        // has 3 < 3 false and takes "and".
        for (size_t i = 0; i < over.size(); ++i)
            names += (i == 0 ? "" : i + 1 < over.size() ? ", " : " and ") + over[i];
        text += ", overridden by " + names;
    }
    // Said only when neither --frame nor a settings file could have chosen the size, so a
    // difference from the preset's can be put down to the print.
    if (o.preset->frameSize && !o.frameSize && o.settingsFile.empty() &&
        r.frameSize != *o.preset->frameSize)
        text += "; frame size " + std::to_string(r.frameSize) + " from the noise print";
    return text;
}

std::string Removed(const std::optional<double>& db) {
    // An unset value means there was no input level to compare with, an infinite one that nothing
    // of the input is left; neither would make sense as a number of dB.
    if (!db) return "nothing (silent input)";
    if (std::isinf(*db)) return "everything";
    return FormatValue("%.1f dB", *db);
}

std::string Timing(const RunReport& r) {
    std::string text = "took " + FormatValue("%.2f s", r.seconds);
    // Either length at zero leaves the ratio out, which also avoids dividing by zero. 60 s of
    // audio in 4 s gives "15.0x real time".
    if (r.seconds > 0 && r.audioSeconds > 0)
        text += ", " + FormatValue("%.1fx real time", r.audioSeconds / r.seconds);
    return text;
}

// Empty when the print has no record; otherwise begins with "; " so that callers can append it
// straight after the frame size. Times follow the notation noted in the record, not the one used
// on this command line.
std::string PrintOrigin(const std::string& printPath) {
    auto record = ReadCaptureRecord(printPath);
    if (!record) return "";
    // A count above zero marks an automatic print; a captured passage has none.
    if (record->stretches > 0)
        return "; taken automatically from " + record->source + ", " +
               std::to_string(record->stretches) + " quiet stretch" +
               (record->stretches == 1 ? "" : "es") + " (" +
               FormatTime(record->usedSeconds, record->clock) + ") of " +
               FormatTime(record->from, record->clock) + " to " +
               FormatTime(record->to, record->clock);
    return "; captured from " + record->source + ", " + FormatTime(record->from, record->clock) +
           " to " + FormatTime(record->to, record->clock);
}

}  // namespace

void PrintCleanSummary(const Invocation& inv, const std::string& printPath, const RunReport& r,
                       const std::vector<std::string>& printLines, const std::string& shownPrint) {
    std::fprintf(Messages(), "zirido: cleaned %s -> %s\n", inv.input.c_str(), inv.output.c_str());
    if (r.printPresent) {
        // Only the printed name changes with shownPrint; the origin is still looked up under
        // printPath.
        std::fprintf(Messages(), "  noise print %s, frame size %d%s\n",
                     (shownPrint.empty() ? printPath : shownPrint).c_str(), r.printFrameSize,
                     PrintOrigin(printPath).c_str());
        for (const std::string& line : printLines) std::fprintf(Messages(), "  %s\n", line.c_str());
    } else
        std::fprintf(Messages(), "  no noise print in force (%s)\n", printPath.c_str());
    for (const std::string& note : r.notes) std::fprintf(Messages(), "  %s\n", note.c_str());
    std::fprintf(Messages(), "  %s\n", PresetText(inv.filter, r).c_str());
    std::fprintf(Messages(), "  %s, %s\n", RuleText(r.rule).c_str(), Settings(r).c_str());
    // With --keep-noise the output is the part removed: its level below the input's.
    std::fprintf(Messages(), "  %s %s over the whole file, %s over its quietest tenth\n",
                 r.keepNoise ? "output (the removed part) below the input by" : "removed",
                 Removed(r.levels.wholeDb).c_str(), Removed(r.levels.quietestTenthDb).c_str());
    std::fprintf(Messages(), "  %s\n", Timing(r).c_str());
}

void PrintBatchSummary(const Invocation& inv, const std::string& printPath, const RunReport& r) {
    // The two counts differ when some inputs were not cleaned. No levels or timing follow, unlike
    // after a single clean.
    std::fprintf(Messages(), "zirido: cleaned %zu of %zu files into %s\n", r.filesCleaned,
                 inv.inputs.size(), inv.outputDir.c_str());
    if (r.printPresent)
        std::fprintf(Messages(), "  noise print %s, frame size %d%s\n", printPath.c_str(),
                     r.printFrameSize, PrintOrigin(printPath).c_str());
    std::fprintf(Messages(), "  %s\n", PresetText(inv.filter, r).c_str());
    std::fprintf(Messages(), "  %s, %s\n", RuleText(r.rule).c_str(), Settings(r).c_str());
}

void PrintCaptureSummary(const Invocation& inv, const std::string& printPath, const RunReport& r,
                         const std::vector<std::string>& stretchLines) {
    std::fprintf(Messages(), "zirido: captured a noise print from %s\n", inv.input.c_str());
    std::fprintf(Messages(), "  noise print %s, frame size %d\n", printPath.c_str(),
                 r.printFrameSize);
    std::fprintf(Messages(), "  %s\n", PresetText(inv.filter, r).c_str());
    // Without stretch lines the print came from one passage, shown in the notation the user typed;
    // with them the settings need a line of their own.
    if (stretchLines.empty()) {
        std::fprintf(Messages(), "  passage %s to %s, %s\n",
                     FormatTime(r.from, inv.clockTimes).c_str(),
                     FormatTime(r.to, inv.clockTimes).c_str(), Settings(r).c_str());
    } else {
        for (const std::string& line : stretchLines)
            std::fprintf(Messages(), "  %s\n", line.c_str());
        std::fprintf(Messages(), "  %s\n", Settings(r).c_str());
    }
    std::fprintf(Messages(), "  %s\n", Timing(r).c_str());
}
