// Critical-band analysis shared by the perceptual rules. One per filter.
#pragma once

#include <cstdint>

class PerceptualModel {
public:
    // Stores the stream's parameters; the first call allocates the working arrays.
    void Setup(int32_t sampleRate, int32_t binTotal, float* prevPower, float* prevGain,
               const float* alpha);
    // Band analysis of one frame followed by the variant's gain on the power array.
    void Process(int32_t bandCount, float* power, const float* noise, bool reset, int32_t law,
                 int32_t hop, int32_t variant);
};
