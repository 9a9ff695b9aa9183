// Where a recording holds its noise alone, and the print of it: the frames that are
// quietest and steadiest in every band across a file, for a noise print taken without a
// known noise-only passage.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// File frames [from, to).
struct FrameRange {
    int64_t from = 0, to = 0;
};

// A band's floor is this quantile of its power over the file's frames: below any voice,
// since a recording with a few pauses has far more than one frame in twenty in them.
inline constexpr double QuietFloorQuantile = 0.05;
// A frame is noise alone when every band lies within QuietSpreadsAllowed spreads plus
// QuietMarginDb of its floor. A band of m bins under a Hann-like window varies from frame
// to frame by about 4.34 sqrt(1.5 / m) dB (its bins overlap by half: about m / 1.5 of them
// are independent). The floor lies up to 1.64 spreads below the noise's mean, so 4.64
// spreads reach 3 above it: the noise itself passes every band in all but a few frames
// in a hundred, while a voice, even a soft consonant, lifts some band by more.
inline constexpr double QuietMarginDb = 1.5;
inline constexpr double QuietSpreadsAllowed = 4.64;
// A run of such frames loses one at either end (where a sound's onset or tail may reach
// into the window), and keeps what remains.
inline constexpr int QuietGuardFrames = 1;
// Fewer frames than this make no print worth its name: the mean of fewer wanders by more
// than a decibel from bin to bin.
inline constexpr int64_t QuietLeastFrames = 20;

// How the filter cuts its frames for a capture, and how a file's channels reach it.
struct FrameCut {
    int32_t frameSize = 4096;
    int32_t hop = 1024;
    int window = 0;     // the filter's window type
    bool split = true;  // each channel its own stream of values (else interleaved)
};

struct QuietStretches {
    std::vector<FrameRange> stretches;  // file frames spanned by the runs of frames taken
    int64_t searchedFrom = 0, searchedTo = 0;
    int64_t framesRead = 0;  // file frames of the range that could be read
    int rate = 0;
    int channels = 0;
    int64_t framesTaken = 0, framesSeen = 0;  // the filter's frames
    // Per stream (one per channel when split, else one), the sum of the power spectra of
    // the frames taken, frameSize / 2 bins, as the filter's capture adds them up.
    std::vector<std::vector<double>> powerSums;
    double levelDb = 0;  // of the noise taken, dBFS (RMS over all bins)

    int64_t UsedFrames() const;  // file frames in the stretches
};

// Searches file frames [from, to) of `path` (to < 0: its end) frame by frame, the frames
// placed as a capture's stream would place them from `from` on. CliError(2), saying what
// to do instead, when fewer than QuietLeastFrames frames hold noise alone: continuous
// music, speech without pauses, digital silence, or a range too short.
QuietStretches FindQuietStretches(const std::string& path, int64_t from, int64_t to,
                                  const FrameCut& cut, bool clock);

// "0.000-1.980 s, 3.120-3.440 s" for the first `most` stretches, "and N more" after them.
std::string DescribeStretches(const QuietStretches& q, bool clock, size_t most = 6);
