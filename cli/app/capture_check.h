// Whether a capture's passage looks like steady noise, and where a file's quietest steady
// stretch lies, so that a print of speech or music is not taken for one of noise unsaid.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A level's spread that steady noise stays within: the 90th percentile of the levels of
// its tenths of a second less the 10th. White or pink noise, hum and room tone keep within
// 2 to 4 dB; a passage with speech or music in it spans 15 dB and more.
inline constexpr double SteadySpreadDb = 8.0;

struct Steadiness {
    double spreadDb = 0;  // of the passage
    // The quietest stretch of the whole file whose spread stays within SteadySpreadDb,
    // seconds; none when the file has no such stretch of the length sought.
    std::optional<std::pair<double, double>> quietest;
};

// Levels (dB of the mean square over all channels) of each tenth of a second of a file.
std::vector<double> BlockLevels(const std::string& path, double* blockSeconds);
// The spread of `levels[from, to)` (90th less 10th percentile); 0 for fewer than 2 blocks.
double LevelSpread(const std::vector<double>& levels, size_t from, size_t to);
// The passage [fromSeconds, toSeconds) of `path` judged, and its quietest steady stretch
// of `stretchSeconds` (or of the passage's length, if shorter) found.
Steadiness JudgePassage(const std::string& path, double fromSeconds, double toSeconds,
                        double stretchSeconds = 1.0);
