// What one block is processed with: read from the settings once per block, so that a
// change made meanwhile lands between two blocks.
#pragma once

#include <cstdint>

struct BlockParameters {
    int8_t windowType = 2;  // 0 Hanning, 1 Blackman, 2 Blackman-Harris
    int8_t rule = 0;        // index into the rule table; 0 passes frames unchanged
    bool keepOnlyNoise = false;
    float alpha = 0.98f;  // Ephraim-Malah smoothing constant
};
