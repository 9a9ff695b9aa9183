// Conversions between the stream's values and the engine's floats, in which 16-bit full
// scale is 1.0.
#pragma once

#include <cstddef>
#include <cstdint>

// 16-bit values to floats: value x 1/32768 in single precision.
void Pcm16ToFloat(const int16_t* in, float* out, size_t count);

// Float input to the engine's floats: the value as it is, except that a NaN or an
// infinity becomes 0, so that it cannot reach the engine's state or its overlap-add.
void FloatToEngine(const float* in, float* out, size_t count);

// Floats back to 16-bit: x 32768 in single precision, truncated toward zero, saturated at
// the 16-bit limits (not-a-number gives 0).
void FloatToPcm16(const float* in, int16_t* out, size_t count);

// What the rule removed, in 16-bit: the input value still in `inout` minus the converted
// float, saturated the same way.
void RemovedToPcm16(const float* processed, int16_t* inout, size_t count);

// What the rule removed, in float: the input value still in `inout` minus the processed one.
void RemovedToFloat(const float* processed, float* inout, size_t count);
