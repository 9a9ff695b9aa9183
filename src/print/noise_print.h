// The noise print: the mean noise power spectrum, its overestimated copy that the rules
// read, and the text file "vidivo.dat" that keeps it beside the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/aligned_buffer.h"
#include "signal/power_sink.h"

inline constexpr int32_t NoisePrintCapacity = 8192;
inline constexpr int BarkBandCount = 25;
inline constexpr float NoisePrintFloor = 1e-10f;
inline constexpr char NoisePrintFileName[] = "vidivo.dat";
inline constexpr char NoisePrintHeader[] = "Zirido Restoration tool noiseprint file. DO NOT EDIT.";
// A saved print of 8192 bins takes about 110 KB; the limit leaves room for a hand-edited
// file's spacing and keeps a stray large file from being read in at construction.
inline constexpr size_t NoisePrintFileLimit = size_t{1} << 20;

// A plain record owned by the filter; every operation runs under the filter's settings
// lock. All arrays are allocated at construction and never move, so the engine may keep
// pointers to scaledSpectrum across every operation. A capture stream's engine adds
// frames to it as to any power sink.
class NoisePrint : public PowerSink {
public:
    NoisePrint();

    // Reads "vidivo.dat" from the directory (which ends with its separator). Returns
    // true when a usable print was found. A file that is not entirely sound (count not
    // in 1..8192, fewer values than the count, a value that is not a finite non-negative
    // float) is treated as absent: fileMissing, binCount 0, floor everywhere; so is
    // anything other than a regular file, or one larger than NoisePrintFileLimit.
    bool Load(const std::string& directory);
    // The same from the file's text already in memory: what Load does with what it read.
    bool Parse(std::string_view text);
    // Begins an empty print of n bins (clamped to 0..8192); band factors back to 1.0.
    // The page's reset uses this directly; it also forgets a pending capture snapshot.
    void Reset(int32_t binCount);
    // Stream start of a capture: keeps the current print aside, then Reset. If the
    // capture yields nothing usable, Finalize brings the kept print back.
    void BeginCapture(int32_t binCount);
    // Adds one frame's power (bins below binCount and below bins) to the running sum.
    void Accumulate(const float* power, int32_t bins) override;
    // Turns the sum into the mean and derives the scaled spectrum. Returns false when
    // the capture produced no usable print (no frames, or a non-finite mean); the print
    // from before BeginCapture is then restored, and the caller neither reports a new
    // print nor saves.
    bool Finalize();
    void ApplyFactors();
    // Stores one band factor and re-derives that band's bins. Refuses (false, nothing
    // changed) a band outside 1 to 25 or a factor that is negative or not finite.
    bool ApplyBandFactor(int band, float factor);
    // Writes the mean spectrum to a temporary file in the directory and moves it over
    // "vidivo.dat", so a failed write leaves the previous file whole. False when nothing
    // was written (no bins, an unsound value, or a file system error).
    bool Save(const std::string& directory) const;

    // Bins [first, end) of band b (1 to 25) for a print of binCount bins, with the bin
    // width 44100 / (2 x binCount) in single precision; clipped to the print.
    static void BandBins(int band, int32_t binCount, int32_t& first, int32_t& end);

    bool fileMissing = true;
    int32_t frameCount = 0;
    int32_t binCount = 0;
    FloatBuffer rawSpectrum;     // NoisePrintCapacity values
    FloatBuffer scaledSpectrum;  // NoisePrintCapacity values; the rules' noise
    float bandOverestimation[BarkBandCount];
    float overallFactor = 1.0f;

private:
    void SetAbsent();
    void RestoreSnapshot();

    // The print in force before a capture began; sized once, here.
    FloatBuffer m_savedRaw;
    float m_savedBands[BarkBandCount];
    int32_t m_savedBinCount = 0;
    bool m_bSavedFileMissing = true;
    bool m_bHaveSnapshot = false;
};
