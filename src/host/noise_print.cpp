#include "host/noise_print.h"

// Not built yet: only what the engine needs to link and run.
NoisePrint::NoisePrint()
    : rawSpectrum(NoisePrintCapacity, 0.0f), scaledSpectrum(NoisePrintCapacity, 0.0f) {
    for (float& f : bandOverestimation) f = 1.0f;
}
bool NoisePrint::Load(const std::string&) { return false; }
void NoisePrint::Reset(int32_t n) {
    binCount = n;
    frameCount = 0;
}
void NoisePrint::Accumulate(const float* power, int32_t bins) {
    for (int32_t k = 0; k < bins && k < binCount && k < NoisePrintCapacity; ++k)
        rawSpectrum[k] += power[k];
    ++frameCount;
}
void NoisePrint::Finalize() {}
void NoisePrint::ApplyFactors() {}
void NoisePrint::ApplyBandFactor(int, float) {}
bool NoisePrint::Save(const std::string&) const { return false; }
