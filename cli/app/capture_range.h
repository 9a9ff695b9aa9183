// The passage of a capture, checked against the file it comes from and the frame that
// the print is made of.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct Passage {
    int64_t from = 0, to = 0;  // frames of the file, [from, to)
};

// `valuesPerFrame`: values of the stream in one file frame (1 when the channels go one
// after the other, the channel count when interleaved), since a filter frame counts
// values. CliError(2) when the passage starts or ends past the end of the file or holds
// less than one filter frame; the message gives the file's length and the frame's
// duration in the notation of the user's times (`clock`).
Passage CheckPassage(const std::string& input, double start, std::optional<double> end,
                     int64_t fileFrames, int rate, int32_t frameSize, int valuesPerFrame,
                     bool clock);
