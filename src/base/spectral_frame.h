// One analysis frame slot of a stream: the unit that every suppression rule receives.
#pragma once

#include <cstdint>

#include "base/aligned_buffer.h"

class PerceptualModel;

struct SpectralFrame {
    int32_t size = 0;              // N: 1024, 2048, 4096, 8192 or 16384
    int32_t order = 0;             // log2 N
    FloatBuffer samples;           // N values: frame, then packed spectrum, then resynthesis
    FloatBuffer power;             // N/2 + 1 bins; rules rewrite bins 0 to N/2 - 1
    FloatBuffer phase;             // N/2 entries; entry 0 is never written
    const float* noise = nullptr;  // the noise print's scaled spectrum (8192 values)
    // Per-bin memory shared by every slot of the stream, N/2 values each.
    float* prevPower = nullptr;
    float* prevGain = nullptr;
    float* prevPower2 = nullptr;
    float* prevGain2 = nullptr;
    float* prevSnrExcess = nullptr;
    PerceptualModel* perceptual = nullptr;
};
