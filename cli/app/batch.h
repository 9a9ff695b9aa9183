// clean -d DIR: many inputs, one print set and one set of options, in one process, the
// files cleaned side by side.
#pragma once

#include <string>

#include "app/command_line.h"
#include "graph/print_set.h"
#include "graph/run_report.h"

// Where a batch writes `input`: DIR under the input's own name, with the extension of
// `type` (--type) when one is given.
std::string BatchOutputPath(const std::string& dir, const std::string& input,
                            const std::string& type);

// Exit status over several files: any failure (2, or any status but 0 and 3) wins over an
// input that ended early (3), which wins over success (0).
int WorseStatus(int a, int b);

// Checks the whole batch before writing anything (a bad command line: inputs that would
// land on one output or on themselves), creates DIR when it is missing, then cleans every
// input with up to inv.jobs files at once. A file that fails is reported by name and the
// others go on; returns the worst status. `report` (when given) receives the settings in
// force and how many files were cleaned, for the run's summary.
int CleanBatch(const Invocation& inv, FilterSource& filters, RunReport* report = nullptr);
