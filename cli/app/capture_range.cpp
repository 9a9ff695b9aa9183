// The capture passage checked against its file and the filter's frame.
#include "app/capture_range.h"

#include <cmath>

#include "common/cli_error.h"
#include "common/time_text.h"

Passage CheckPassage(const std::string& input, double start, std::optional<double> end,
                     int64_t fileFrames, int rate, int32_t frameSize, int valuesPerFrame,
                     bool clock) {
    const double seconds = static_cast<double>(fileFrames) / rate;
    auto t = [&](double s) { return FormatTime(s, clock); };
    const std::string lasts = "'" + input + "' lasts " + t(seconds);
    Passage p;
    p.from = std::llround(start * rate);
    p.to = end ? std::llround(*end * rate) : fileFrames;
    // A start exactly at the end is refused because it would leave nothing to read, while `to` may
    // equal fileFrames since it is exclusive.
    if (p.from >= fileFrames)
        ProcessingError("--start " + t(start) + " lies beyond the end of the file: " + lasts);
    // Without an end `to` equals fileFrames, so this branch is reached only when `end` holds a
    // value.
    if (p.to > fileFrames)
        ProcessingError("--end " + t(*end) + " lies beyond the end of the file: " + lasts);
    // Rounded up so the frames hold at least frameSize values: 2048 values at 3 per frame need 683
    // frames, as 682 hold only 2046.
    const int64_t frameFrames = (frameSize + valuesPerFrame - 1) / valuesPerFrame;
    // The difference is signed, so an end before the start is refused here too.
    if (p.to - p.from < frameFrames)
        ProcessingError("the passage from " + t(static_cast<double>(p.from) / rate) + " to " +
                        t(static_cast<double>(p.to) / rate) +
                        " is shorter than one frame of the filter (" + std::to_string(frameSize) +
                        " values, " + t(static_cast<double>(frameFrames) / rate) + " at " +
                        std::to_string(rate) + " Hz); " + lasts);
    return p;
}
