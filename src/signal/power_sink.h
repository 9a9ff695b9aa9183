// Where the frame engine puts the power spectra of the frames it captures. The engine
// only adds; what the sums become (a noise print, a file) is the receiver's business.
#pragma once

#include <cstdint>

class PowerSink {
public:
    // One frame's power: `bins` values from bin 0 on.
    virtual void Accumulate(const float* power, int32_t bins) = 0;

protected:
    ~PowerSink() = default;
};
