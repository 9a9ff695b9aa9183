// The perceptual model's vector maths and its band and bin loops, in a baseline and an AVX2
// copy (base/cpu_dispatch.h). The model calls them through the table of the active copy.
// The maths come from the vector library where the build has it (ZR_HAVE_SLEEF), otherwise
// from the portable functions (vector_maths_portable.h).
#pragma once

#include <cstdint>

// Working arrays of one spreading pass, each padded to whole vectors.
struct SpreadScratch {
    double* compressed;
    double* step;
    double* term;
    double* up;
    double* down;
    double* logInput;
    double* logOutput;
    double* expInput;
    double* expOutput;
};

struct PerceptualKernels {
    // Band energies of the power and the noise: each band also takes the last bin of the
    // band below, but divides by its own count; a band beyond the spectrum carries none.
    void (*bandEnergies)(const float* power, const float* noise, const int32_t* counts,
                         const float* edges, const float* weights, float dz, int32_t bandCount,
                         float* signal, float* noiseOut);
    // One spreading pass over count bands; see PerceptualModel::Spread.
    void (*spread)(const float* energy, const double* upFactor, const double* downFactor,
                   int32_t count, int32_t reach, double levelExponent, bool noisePass,
                   const SpreadScratch* work, float* out);
    // Each bin takes its band's gain: binGain = g, power *= g^2.
    void (*applyBandGain)(const float* bandGain, const int32_t* counts, int32_t bandCount,
                          float* binGain, float* power);
    // The Wolfe variant's bin gains from the band thresholds and band Wiener gains.
    void (*wolfeBins)(const float* threshold, const float* wiener, const int32_t* counts,
                      int32_t bandCount, float* binGain, float* power);
    // log10 x and 10^x of n floats, in place allowed; the arrays hold whole vectors
    // (multiples of 8).
    void (*log10)(const float* in, float* out, int32_t n);
    void (*exp10)(const float* in, float* out, int32_t n);
};

// The copy of this processor (or the one a test forced).
const PerceptualKernels& ActivePerceptualKernels();

enum class VectorMaths : int { Library = 0, Portable = 1 };

// For tests: makes the model take the library's maths or the portable ones. Forcing the
// library in a build without it is refused (false) and changes nothing.
bool ForceVectorMaths(VectorMaths source);
// For tests: back to the build's own choice.
void ClearForcedVectorMaths();
