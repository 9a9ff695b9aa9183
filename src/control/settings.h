// The filter's parameter record and the overlap percentage <-> frame geometry conversions.
#pragma once

#include <cstdint>

#include "signal/block_parameters.h"

inline constexpr int32_t MinFrameSize = 1024;
inline constexpr int32_t MaxFrameSize = 16384;
// The frame sizes offered to the user; the filter itself takes any size in between.
inline constexpr int32_t FrameSizes[] = {1024, 2048, 4096, 8192, 16384};
inline constexpr int32_t MinOverlapPercent = 40;
inline constexpr int32_t MaxOverlapPercent = 98;

// Held by value in each filter and guarded by its settings lock. The 25 band
// overestimation factors live with the noise print, which applies them; what the filter
// only reports (stream, format, print status, page registration) lives with the filter.
struct RestorationSettings {
    int32_t frameSize = 2048;
    int32_t hop = 512;
    int8_t overlapCount = 4;
    int8_t windowType = static_cast<int8_t>(DefaultWindowType);
    int8_t rule = 3;
    int8_t previousRule = 0;  // the engine's, copied back after every block
    bool captureNoisePrint = false;
    bool keepOnlyNoise = false;
    float noiseOverestimation = 1.0f;
    float emsrAlpha = 0.98f;
};

// The part of the record that one block is processed with.
BlockParameters ToBlockParameters(const RestorationSettings& settings);

struct OverlapGeometry {
    int32_t hop;
    int8_t overlapCount;
};

// Geometry of an overlap percentage (40 to 98) at a frame size: hop truncated,
// overlap count the ceiling of 100 / (100 - percent) formed in single precision.
OverlapGeometry OverlapToGeometry(int32_t percent, int32_t frameSize);

// The percentage that a geometry stands for, in integer arithmetic; it reads back the
// percentage last set as long as the frame size has not changed since.
int32_t GeometryToOverlap(int32_t frameSize, int32_t hop);
