/*
 * Checks the real FFT against answers worked out independently: a direct DFT in double precision,
 * and signals whose spectrum is known in closed form. A test asks RealFft::ForOrder for a
 * transform, fills a buffer with samples, and runs Forward and then Inverse in place, so the same
 * buffer holds samples, packed spectrum and scaled samples in turn. The transforms are shared
 * between callers, while data and scratch belong to the test, and the rest of the tests cover
 * which sizes exist, how planning kinds are kept apart, refused buffers and concurrent requests.
 */
#include "signal/real_fft.h"

#include <cmath>
#include <complex>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/aligned_buffer.h"

namespace {

constexpr double Pi = 3.14159265358979323846;

// Pairs one shared transform with buffers of its own. The order goes unchecked here, so fft is
// null for an unsupported one and a caller that varies the order or planning can assert on it.
struct Buffers {
    explicit Buffers(int order, FftPlanning planning = FftPlanning::Quick)
        : fft(RealFft::ForOrder(order, planning)),
          n(1 << order),
          data(n, 0.0f),
          scratch(RealFft::ScratchLength(n), 0.0f) {}
    const RealFft* fft;
    // Must stay declared ahead of data and scratch: members are initialised in declaration order,
    // and both buffers take their length from n.
    int n;
    FloatBuffer data;
    FloatBuffer scratch;
};

// Reads bin k from the packed layout. Bins 0 and n/2 of a real signal have no imaginary part, so
// they take one position each, the first and the last; the others lie in pairs between them. With
// n = 1024, bin 3 is at 5 and 6, bin 511 at 1021 and 1022, and bin 512 at 1023.
std::complex<double> PackedBin(const FloatBuffer& packed, int n, int k) {
    if (k == 0) return {packed[0], 0.0};
    if (k == n / 2) return {packed[n - 1], 0.0};
    return {packed[2 * k - 1], packed[2 * k]};
}

}  // namespace

TEST(RealFft, OrdersAndSizes) {
    EXPECT_EQ(RealFft::ForOrder(9), nullptr);
    EXPECT_EQ(RealFft::ForOrder(15), nullptr);
    EXPECT_EQ(RealFft::ForOrder(-1), nullptr);
    for (int order = 10; order <= 14; ++order) {
        const RealFft* fft = RealFft::ForOrder(order);
        ASSERT_NE(fft, nullptr);
        EXPECT_EQ(fft->Size(), 1 << order);
        EXPECT_EQ(fft->Order(), order);
        EXPECT_EQ(RealFft::ForOrder(order), fft);  // shared, planned once
        EXPECT_EQ(FrameOrder(1 << order), order);
    }
    // 512 and 32768 are powers of two just outside the supported range; 1000, 1025 and 3072 lie
    // inside it but are not powers of two.
    for (int n : {0, 512, 1000, 1025, 3072, 32768, -1024}) EXPECT_EQ(FrameOrder(n), -1) << n;
}

// The test program's default is quick (tests/support/quick_planning.cpp). A request for the
// other kind gets a transform of its own and leaves what the default requests get alone.
TEST(RealFft, PlanningIsPerRequest) {
    const RealFft* byDefault = RealFft::ForOrder(10);
    ASSERT_NE(byDefault, nullptr);
    EXPECT_EQ(RealFft::ForOrder(10, FftPlanning::Quick), byDefault);
    const RealFft* measured = RealFft::ForOrder(10, FftPlanning::Measured);
    ASSERT_NE(measured, nullptr);
    EXPECT_NE(measured, byDefault);
    EXPECT_EQ(measured->Size(), 1024);
    EXPECT_EQ(RealFft::ForOrder(10), byDefault);
    EXPECT_EQ(RealFft::ForOrder(9, FftPlanning::Measured), nullptr);
}

// Every size, with measured and estimated plans, against a direct DFT in double
// precision, then back with the factor N.
TEST(RealFft, MatchesDirectDftAndInvertsUpToN) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    // Runs 0 to 4 take orders 10 to 14 with measured plans, runs 5 to 9 the same orders with quick
    // ones; run 7 is order 12, quick.
    for (int run = 0; run < 2 * 5; ++run) {
        const bool quick = run >= 5;
        const int order = 10 + run % 5;
        SCOPED_TRACE(testing::Message() << "order " << order << (quick ? " quick" : ""));
        Buffers b(order, quick ? FftPlanning::Quick : FftPlanning::Measured);
        ASSERT_NE(b.fft, nullptr);
        const int n = b.n;
        std::vector<float> x(n);
        for (float& v : x) v = uniform(rng);
        // x keeps the input, because Forward overwrites data and both comparisons below need the
        // original samples.
        std::copy(x.begin(), x.end(), b.data.begin());
        ASSERT_TRUE(b.fft->Forward(b.data.data(), b.scratch.data()));

        // All bins at the small sizes; a spread of bins (edges included) at the large ones.
        const int step = n <= 2048 ? 1 : 37;
        const double tolerance = 1e-6 * n;
        std::vector<int> bins;
        for (int k = 0; k <= n / 2; k += step) bins.push_back(k);
        // A step of 37 never lands on n / 2, a power of two, so the edges are added by hand; at
        // step 1 they are merely checked twice.
        bins.insert(bins.end(), {1, n / 2 - 1, n / 2});
        std::vector<std::complex<double>> twiddle(n);  // e^(-2 pi i j / N)
        for (int j = 0; j < n; ++j) twiddle[j] = std::polar(1.0, -2 * Pi * j / n);
        // The twiddles repeat after n entries, so one table serves all bins once k * t is reduced:
        // with n = 1024, k = 3 and t = 400, 1200 becomes entry 176.
        for (int k : bins) {
            std::complex<double> sum = 0;
            for (int t = 0; t < n; ++t)
                sum += static_cast<double>(x[t]) * twiddle[(int64_t(k) * t) % n];
            const std::complex<double> got = PackedBin(b.data, n, k);
            ASSERT_NEAR(got.real(), sum.real(), tolerance) << "bin " << k;
            ASSERT_NEAR(got.imag(), sum.imag(), tolerance) << "bin " << k;
        }

        ASSERT_TRUE(b.fft->Inverse(b.data.data(), b.scratch.data()));
        // The round trip is unnormalised, so the tolerance grows with n too and amounts to 1e-5 on
        // the original sample scale.
        for (int t = 0; t < n; ++t) ASSERT_NEAR(b.data[t], n * x[t], 1e-5 * n) << t;
    }
}

TEST(RealFft, LayoutCases) {
    for (int order = 10; order <= 14; ++order) {
        SCOPED_TRACE(order);
        Buffers b(order);
        const int n = b.n;
        const float nf = static_cast<float>(n);
        const float eps = 1e-6f * nf;

        // Constant 1: N at DC, nothing elsewhere; back to N everywhere.
        std::fill(b.data.begin(), b.data.end(), 1.0f);
        b.fft->Forward(b.data.data(), b.scratch.data());
        EXPECT_NEAR(b.data[0], nf, eps);
        for (int p = 1; p < n; ++p) ASSERT_NEAR(b.data[p], 0.0f, eps) << p;
        b.fft->Inverse(b.data.data(), b.scratch.data());
        for (int p = 0; p < n; ++p) ASSERT_NEAR(b.data[p], nf, eps) << p;

        // Alternating +1, -1: N at Nyquist, the last position.
        for (int t = 0; t < n; ++t) b.data[t] = t % 2 ? -1.0f : 1.0f;
        b.fft->Forward(b.data.data(), b.scratch.data());
        EXPECT_NEAR(b.data[n - 1], nf, eps);
        for (int p = 0; p < n - 1; ++p) ASSERT_NEAR(b.data[p], 0.0f, eps) << p;

        // Cosine of bin k: N/2 at 2k - 1; sine of bin k: -N/2 at 2k (exponent e^-i).
        for (int k : {1, 5, n / 4, n / 2 - 1}) {
            for (int t = 0; t < n; ++t)
                b.data[t] = static_cast<float>(std::cos(2 * Pi * double(int64_t(k) * t % n) / n));
            b.fft->Forward(b.data.data(), b.scratch.data());
            for (int p = 0; p < n; ++p)
                ASSERT_NEAR(b.data[p], p == 2 * k - 1 ? nf / 2 : 0.0f, eps) << k << " @" << p;
            for (int t = 0; t < n; ++t)
                b.data[t] = static_cast<float>(std::sin(2 * Pi * double(int64_t(k) * t % n) / n));
            b.fft->Forward(b.data.data(), b.scratch.data());
            for (int p = 0; p < n; ++p)
                ASSERT_NEAR(b.data[p], p == 2 * k ? -nf / 2 : 0.0f, eps) << k << " @" << p;
        }
    }
}

TEST(RealFft, RefusesMisalignedBuffers) {
    Buffers b(10);
    // The four spare floats keep n values inside the allocation even when the start is moved on by
    // one float.
    FloatBuffer wide(b.n + 4, 1.0f);
    const FloatBuffer before = wide;
    EXPECT_FALSE(b.fft->Forward(wide.data() + 1, b.scratch.data()));
    EXPECT_FALSE(b.fft->Inverse(wide.data() + 1, b.scratch.data()));
    EXPECT_FALSE(b.fft->Forward(b.data.data(), nullptr));
    EXPECT_EQ(wide, before);
}

TEST(RealFft, ConcurrentFirstUseSharesOnePlan) {
    // Sized before the threads start, so each writes only its own element and nothing reallocates;
    // the joins come before the first read.
    std::vector<const RealFft*> got(4, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&got, i] { got[i] = RealFft::ForOrder(12); });
    for (std::thread& t : threads) t.join();
    for (const RealFft* p : got) EXPECT_EQ(p, got[0]);
    // Four null results would also equal one another, so this check is needed as well.
    EXPECT_NE(got[0], nullptr);
}
