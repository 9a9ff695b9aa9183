// How a stream's values are cut into blocks of frames for the frame engine.
#pragma once

#include <cstdint>

#include "wintypes.h"

// Block geometry of one stream. A block holds nFrames frames at hop spacing, that is
// nBlock + nTail values, of which the first nBlock are delivered and the last nTail are
// shared with the next block.
struct BlockGeometry {
    int32_t frameSize = 0;  // N
    int32_t order = 0;      // log2 N
    int32_t hop = 0;
    int32_t overlapCount = 0;
    int32_t cbValue = 0;       // bytes per value: 2 or 4
    int32_t f = 0;             // hops that fit, after one frame, into 32768 bytes of values
    int32_t nFrames = 0;       // f + overlapCount
    int32_t nBlock = 0;        // hop * nFrames
    int32_t nTail = 0;         // N - hop
    int32_t cbOverlap = 0;     // cbValue * nTail
    int32_t windowStride = 0;  // 16384 / N
};

// E_POINTER without an output; E_INVALIDARG unless N is a power of two from 1024 to
// 16384, 1 <= hop <= N, the value width is 2 or 4 and the block holds at least one frame.
HRESULT ComputeBlockGeometry(int32_t frameSize, int32_t hop, int32_t overlapCount, int32_t cbValue,
                             BlockGeometry* geometry);
