/*
 * Checks the three half-window tables against formulas computed in double precision, then the
 * lookup from a type number to a table, then the way a frame of any supported size reads a half
 * table. The tables hold only the rising half, and FrameWindowValue mirrors it for the falling
 * half. The lookup is compared by pointer, so it must hand out the very same tables.
 */
#include "signal/window_tables.h"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

namespace {

constexpr double Pi = 3.14159265358979323846;

// The divisor is 16385 here but 16384 in Blackman, and the two must not be unified. With 16385 the
// peak lies at 8192.5, past the last entry at 8191, so the table ends just below one.
double Hanning(int i) { return 0.5 - 0.5 * std::cos(2 * Pi * i / 16385); }
double Blackman(int i) {
    return 0.42 - 0.5 * std::cos(2 * Pi * i / 16384) + 0.08 * std::cos(4 * Pi * i / 16384);
}
double BlackmanHarris(int i) {
    return 0.35875 - 0.48829 * std::cos(2 * Pi * i / 16385) +
           0.14128 * std::cos(4 * Pi * i / 16385) - 0.01168 * std::cos(6 * Pi * i / 16385);
}

}  // namespace

TEST(WindowTables, FollowTheirFormulas) {
    struct Case {
        const float* table;
        double (*formula)(int);
    } cases[] = {{HanningTable(), Hanning},
                 {BlackmanTable(), Blackman},
                 {BlackmanHarrisTable(), BlackmanHarris}};
    for (const Case& c : cases)
        for (int i = 0; i < WindowTableLength; ++i)
            ASSERT_NEAR(c.table[i], c.formula(i), 1e-6) << "entry " << i;
}

TEST(WindowTables, EdgeValues) {
    EXPECT_EQ(HanningTable()[0], 0.0f);
    EXPECT_LT(HanningTable()[WindowTableLength - 1], 1.0f);
    EXPECT_GT(HanningTable()[WindowTableLength - 1], 0.9999f);
    // The terms 0.42 - 0.5 + 0.08 cancel on paper but may leave a rounding residue, hence a
    // tolerance and not equality.
    EXPECT_NEAR(BlackmanTable()[0], 0.0f, 1e-7);
    // The minimum 4-term Blackman-Harris window does not reach zero.
    EXPECT_NEAR(BlackmanHarrisTable()[0], 6e-5, 1e-6);
    EXPECT_GT(BlackmanHarrisTable()[0], 0.0f);
}

TEST(WindowTables, LookupByType) {
    EXPECT_EQ(WindowTableFor(0), HanningTable());
    EXPECT_EQ(WindowTableFor(1), BlackmanTable());
    EXPECT_EQ(WindowTableFor(2), BlackmanHarrisTable());
    for (int type : {-1, 3, 127, -128}) EXPECT_EQ(WindowTableFor(type), nullptr) << type;
}

// A table holding its own indices shows which entry each position reads.
TEST(WindowTables, FrameWindowStridesThroughTheHalfTable) {
    static float indices[WindowTableLength];
    for (int i = 0; i < WindowTableLength; ++i) indices[i] = static_cast<float>(i);
    for (int n = 1024; n <= 16384; n *= 2) {
        SCOPED_TRACE(n);
        const int s = 16384 / n;
        std::set<int> used;
        for (int d = 0; d < n; ++d) {
            // At n = 1024 the stride is 16: position 511 reads 511 * 16 = 8176, and position 512
            // reads (1023 - 512) * 16, the same entry. The two middle positions share the peak,
            // and both ends read entry 0.
            const int expected = d < n / 2 ? d * s : (n - 1 - d) * s;
            ASSERT_EQ(FrameWindowValue(indices, n, d), static_cast<float>(expected)) << d;
            used.insert(expected);
        }
        EXPECT_EQ(FrameWindowValue(indices, n, 0), 0.0f);
        EXPECT_EQ(FrameWindowValue(indices, n, n - 1), 0.0f);
        EXPECT_EQ(FrameWindowValue(indices, n, n / 2 - 1), static_cast<float>((n / 2 - 1) * s));
        EXPECT_EQ(FrameWindowValue(indices, n, n / 2), FrameWindowValue(indices, n, n / 2 - 1));
        EXPECT_EQ(used.size(), static_cast<size_t>(n / 2));
        EXPECT_EQ(*used.rbegin(), s * (n / 2 - 1));  // 16 * 511 at 1024, every entry at 16384
    }
}
