// The few lines on standard error after clean and capture: which print, which rule and
// settings, how much was removed, how long it took.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "graph/run_report.h"

// `printPath`: the print the run used (or wrote), as the user knows it; `printLines`:
// lines on how it was taken (an automatic print's stretches); `shownPrint`: the words in
// place of the path of a print that is not kept.
void PrintCleanSummary(const Invocation& inv, const std::string& printPath, const RunReport& report,
                       const std::vector<std::string>& printLines = {},
                       const std::string& shownPrint = {});
// The summary of clean -d: where the files went, the print and the settings they had.
void PrintBatchSummary(const Invocation& inv, const std::string& printPath,
                       const RunReport& report);
// `stretchLines`: an automatic print's stretches, shown in place of the passage.
void PrintCaptureSummary(const Invocation& inv, const std::string& printPath,
                         const RunReport& report,
                         const std::vector<std::string>& stretchLines = {});
