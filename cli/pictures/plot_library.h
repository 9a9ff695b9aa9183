// The drawing library (zirido-plot.so, which alone links cairo), loaded with dlopen the
// first time a picture is asked for: runs that draw nothing never load cairo.
#pragma once

#include <string>

#include "zirido_plot.h"

class PlotLibrary {
public:
    // The library beside the program's modules, loaded once per process. CliError(2)
    // naming the places looked in when it is not there, or when it is of another version.
    static PlotLibrary& Get();

    // Draw and write the picture to `path` (through a temporary file beside it, as the
    // program writes its side files). CliError(2) on failure.
    void DrawPrint(const ZrPrintPlot& plot, const std::string& path);
    void DrawClean(const ZrCleanPlot& plot, const std::string& path);

private:
    PlotLibrary();

    using PrintFn = int (*)(const ZrPrintPlot*, ZrPlotWrite, void*, char*, size_t);
    using CleanFn = int (*)(const ZrCleanPlot*, ZrPlotWrite, void*, char*, size_t);
    PrintFn m_print = nullptr;
    CleanFn m_clean = nullptr;
};

// Refuses, before any work is done, a picture that could not be written to `path`: one
// whose directory is missing or not writable, or a path that names a directory.
// CliError(2).
void CheckPlotTarget(const std::string& path);
