// Overlap percentage <-> hop and overlap count, and the block parameters of a settings record.
#include "control/settings.h"

OverlapGeometry OverlapToGeometry(int32_t percent, int32_t frameSize) {
    const int32_t d = 100 - percent;
    const float count = (1.0f / static_cast<float>(d)) * 100.0f;
    int32_t overlapCount = static_cast<int32_t>(count);
    // A fractional count goes up: 40 percent gives 1.67 and so 2, while 75 percent gives exactly 4
    // and stays.
    if (static_cast<float>(overlapCount) < count) ++overlapCount;
    return {d * frameSize / 100, static_cast<int8_t>(overlapCount)};
}

int32_t GeometryToOverlap(int32_t frameSize, int32_t hop) {
    if (frameSize == 0) return 0;
    // The truncated hop leaves the difference slightly high, so this division still lands on the
    // percentage: hop 1228 of 2048 gives 820 * 100 / 2048 = 40.
    return (frameSize - hop) * 100 / frameSize;
}

BlockParameters ToBlockParameters(const RestorationSettings& settings) {
    BlockParameters p;
    p.windowType = settings.windowType;
    p.rule = settings.rule;
    p.keepOnlyNoise = settings.keepOnlyNoise;
    p.alpha = settings.emsrAlpha;
    return p;
}
