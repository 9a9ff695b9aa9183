/*
 * Checks the conversions between 16-bit PCM and float samples, and the filtering of float input,
 * at the edges of their ranges. 16-bit values scale by 32768, so -32768 is exactly -1.0, while 1.0
 * has no 16-bit counterpart and saturates to 32767. The two Removed conversions work in place: the
 * buffer holds the input on entry and input minus processed on return.
 */
#include "signal/sample_convert.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

TEST(SampleConvert, SixteenBitRoundTripIsExactOverTheWholeRange) {
    // The counter is an int because an int16_t could never pass INT16_MAX and end the loop.
    for (int v = INT16_MIN; v <= INT16_MAX; ++v) {
        const int16_t in = static_cast<int16_t>(v);
        float f;
        int16_t back;
        Pcm16ToFloat(&in, &f, 1);
        EXPECT_EQ(f, static_cast<float>(v) / 32768.0f);
        FloatToPcm16(&f, &back, 1);
        ASSERT_EQ(back, in);
    }
}

TEST(SampleConvert, FullScaleSaturatesInsteadOfWrapping) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        int16_t expected;
    } cases[] = {
        {1.0f, 32767},   {1.5f, 32767},
        {-1.0f, -32768}, {-1.0001f, -32768},
        {1e12f, 32767},  {-1e12f, -32768},
        {inf, 32767},    {-inf, -32768},
        {nan, 0},        {0.99994f, 32766},
        {-0.5f, -16384}, {1.9e-5f, 0},
        {-3.0e-5f, 0},   {3.0517578125e-5f * 1.5f, 1},
    };
    // Scaled values are cut towards zero, not rounded: 1.9e-5 is about 0.62 steps and gives 0,
    // -3.0e-5 is about -0.98 and gives 0, and 1.5 steps give 1.
    for (const Case& c : cases) {
        int16_t out;
        FloatToPcm16(&c.value, &out, 1);
        EXPECT_EQ(out, c.expected) << c.value;
    }
}

TEST(SampleConvert, RemovedNoiseSaturatesToo) {
    struct Case {
        int16_t input;
        float processed;
        int16_t expected;
    } cases[] = {
        {1000, 0.0f, 1000},
        {1000, 1000.0f / 32768, 0},
        {-32768, 1.0f, -32768},
        {32767, -1.0f, 32767},
        {-20000, 0.5f, -32768},
        {20000, -0.5f, 32767},
        {5, std::numeric_limits<float>::quiet_NaN(), 5},
    };
    // For -20000 and 0.5 the difference is -20000 - 16384 = -36384, which saturates to -32768. A
    // NaN counts as 0, so the input 5 stays 5.
    for (const Case& c : cases) {
        int16_t inout = c.input;
        RemovedToPcm16(&c.processed, &inout, 1);
        EXPECT_EQ(inout, c.expected) << c.input << " - " << c.processed;
    }
    float f = 0.25f;
    const float p = 0.125f;
    RemovedToFloat(&p, &f, 1);
    EXPECT_EQ(f, 0.125f);
}

// Float input reaches the engine as it is, except non-finite values, which become 0;
// in every lane of the vectorised loop and its remainder.
TEST(SampleConvert, NonFiniteFloatInputBecomesZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float max = std::numeric_limits<float>::max();
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float in[] = {0.5f, nan, inf, -inf, max, -max, tiny, -0.0f, -nan, 1e-30f, -2.0f};
    const float want[] = {0.5f, 0, 0, 0, max, -max, tiny, -0.0f, 0, 1e-30f, -2.0f};
    constexpr size_t n = std::size(in);
    // Rotating the values puts each of them at each index once.
    for (size_t offset = 0; offset < n; ++offset) {
        float rotated[n], out[n];
        for (size_t i = 0; i < n; ++i) rotated[i] = in[(i + offset) % n];
        FloatToEngine(rotated, out, n);
        for (size_t i = 0; i < n; ++i) {
            const float w = want[(i + offset) % n];
            EXPECT_EQ(out[i], w) << "value " << rotated[i];
            // 0.0f and -0.0f compare equal, so the sign needs its own check.
            EXPECT_EQ(std::signbit(out[i]), std::signbit(w)) << "value " << rotated[i];
        }
    }
}
