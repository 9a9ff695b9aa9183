// The noise print: the mean noise power spectrum, its overestimated copy that the rules
// read, and the text file "vidivo.dat" that keeps it beside the module.
#pragma once

#include <cstdint>
#include <string>

#include "signal/aligned_buffer.h"

inline constexpr int32_t NoisePrintCapacity = 8192;
inline constexpr int BarkBandCount = 25;
inline constexpr float NoisePrintFloor = 1e-10f;

class NoisePrint {
public:
    NoisePrint();

    // Reads "vidivo.dat" from the directory (which ends with its separator).
    // Returns true when a usable print was found.
    bool Load(const std::string& directory);
    // Begins an empty print of n bins; band factors back to 1.0.
    void Reset(int32_t binCount);
    // Adds one frame's power (bins below binCount and below bins) to the running sum.
    void Accumulate(const float* power, int32_t bins);
    // Turns the sum into the mean and derives the scaled spectrum.
    void Finalize();
    void ApplyFactors();
    void ApplyBandFactor(int band, float factor);  // band 1 to 25
    // Writes the mean spectrum; false when the file could not be written.
    bool Save(const std::string& directory) const;

    bool fileMissing = true;
    int32_t frameCount = 0;
    int32_t binCount = 0;
    FloatBuffer rawSpectrum;     // NoisePrintCapacity values
    FloatBuffer scaledSpectrum;  // NoisePrintCapacity values; the rules' noise
    float bandOverestimation[BarkBandCount];
    float overallFactor = 1.0f;
};
