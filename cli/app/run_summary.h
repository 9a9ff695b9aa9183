// The few lines on standard error after clean and capture: which print, which rule and
// settings, how much was removed, how long it took.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "graph/run_report.h"

// `printPath`: the print the run used (or wrote), as the user knows it.
void PrintCleanSummary(const Invocation& inv, const std::string& printPath,
                       const RunReport& report);
// The summary of clean -d: where the files went, the print and the settings they had.
void PrintBatchSummary(const Invocation& inv, const std::string& printPath,
                       const RunReport& report);
void PrintCaptureSummary(const Invocation& inv, const std::string& printPath,
                         const RunReport& report);
