// The block geometry of a stream from its frame size, hop, overlap count and value width.
#include "signal/block_geometry.h"

#include "signal/real_fft.h"
#include "signal/window_tables.h"

namespace {

// Bytes of values that a block delivers, before the frame's own length is taken off.
constexpr int32_t BlockBytes = 32768;

}  // namespace

HRESULT ComputeBlockGeometry(int32_t frameSize, int32_t hop, int32_t overlapCount, int32_t cbValue,
                             BlockGeometry* geometry) {
    if (geometry == nullptr) return E_POINTER;
    const int order = FrameOrder(frameSize);
    // The overlap count is a byte in the settings; a wider one would overflow the block.
    if (order < 0 || hop < 1 || hop > frameSize || (cbValue != 2 && cbValue != 4) ||
        overlapCount < 1 || overlapCount > INT8_MAX)
        return E_INVALIDARG;
    BlockGeometry g;
    g.frameSize = frameSize;
    g.order = order;
    g.hop = hop;
    g.overlapCount = overlapCount;
    g.cbValue = cbValue;
    g.f = (BlockBytes / cbValue - frameSize) / hop;  // truncates toward zero, may be < 0
    g.nFrames = g.f + overlapCount;
    if (g.nFrames < 1) return E_INVALIDARG;
    g.nBlock = hop * g.nFrames;
    g.nTail = frameSize - hop;
    g.cbOverlap = cbValue * g.nTail;
    g.windowStride = WindowSpan / frameSize;
    *geometry = g;
    return S_OK;
}
