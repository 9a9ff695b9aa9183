// What the program shows of a noise print, in the user's terms: levels in dBFS that do
// not depend on the frame size, and frequencies when the sample rate is known. The rate,
// the window and the source of a print are not in the print file; the program keeps them
// in a small record beside it when it captures one ("<print>.info").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "print/noise_print.h"

// The capture's own record. It names the print's contents by a hash, so a print written
// since by another host (the filter in a media application) is not described by an old
// record.
struct CaptureRecord {
    std::string source;       // the input file
    double from = 0, to = 0;  // the passage, seconds
    bool clock = false;       // the passage was given as [h:]mm:ss
    int rate = 0;
    int channels = 0;
    bool split = false;  // channels averaged one after the other (else interleaved)
    int window = -1;     // 0 Hanning, 1 Blackman, 2 Blackman-Harris
    int frameSize = 0;
};

std::string CaptureRecordPath(const std::string& printPath);
// Writes the record for the print now at `printPath`; false when it could not be written
// (the print stands without it).
bool WriteCaptureRecord(const std::string& printPath, const CaptureRecord& record);
// The record of the print at `printPath`; nullopt when there is none or it describes
// another print.
std::optional<CaptureRecord> ReadCaptureRecord(const std::string& printPath);

// A print's levels. The print holds, per bin k below M = N/2, the mean over frames of
// |X_k|^2, where X is the unscaled FFT of the windowed frame. By Parseval a frame's
// energy is (|X_0|^2 + 2 sum |X_k|^2 + |X_M|^2) / N, and for a stationary signal of mean
// square s that energy is s times the sum of the squared window: so dividing by N x sum w^2
// gives the signal's mean square whatever the frame size and window.
struct PrintLevels {
    double totalDbfs = 0;  // RMS over all bins, dB relative to full scale 1.0
    // Per band of the page (1-25): the level of a white noise that had the band's density
    // everywhere; equal in every band for white noise, whatever the band's width.
    std::array<double, BarkBandCount> bandDbfs{};
    std::array<int32_t, BarkBandCount + 1>
        bandFirstBin{};  // band b spans bins [first[b-1], first[b])
};

// nullopt when the bin count is not that of a frame size the filter has.
std::optional<PrintLevels> MeasurePrint(const float* raw, int32_t binCount, int windowType);

const char* WindowName(int windowType);

// Writes the description of one print to standard output: its file, the capture's record,
// the frame size, the noise level and the strongest and weakest bands, then the 25 bands.
// `rate` (from --rate) takes the place of the record's rate.
void ShowNoisePrint(const std::string& printPath, const float* raw, int32_t binCount,
                    std::optional<int> rate);
