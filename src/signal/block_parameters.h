// What one block is processed with: read from the settings once per block, so that a
// change made meanwhile lands between two blocks.
#pragma once

#include <cstdint>

#include "signal/window_tables.h"

struct BlockParameters {
    int8_t windowType = static_cast<int8_t>(DefaultWindowType);  // a WindowType
    int8_t rule = 0;  // index into the rule table; 0 passes frames unchanged
    bool keepOnlyNoise = false;
    float alpha = 0.98f;  // Ephraim-Malah smoothing constant
};
