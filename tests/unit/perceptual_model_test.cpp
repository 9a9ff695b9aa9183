// Band analysis of the perceptual model: tables, band-to-bin mapping, band energies,
// temporal memory and spreading, checked against a literal evaluation of the formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "perceptual_fixture.h"
#include "rules/perceptual_model.h"
#include "rules/perceptual_tables.h"

namespace {

// Step 2 without any bounds: the counts as the cursor gives them.
std::vector<int32_t> RawCounts(const BandLayout& layout, int32_t rate, int32_t bins) {
    // The rate has to be positive here, because the bin width bw divides below. Every caller in
    // this file passes one.
    const float bw = static_cast<float>(rate) / static_cast<float>(2 * bins);
    std::vector<int32_t> counts;
    // The cursor runs one bin ahead: after S bins have been handed out it stands at bw * (S + 1),
    // not at bw * S.
    float c = bw;
    for (int32_t b = 0; b < layout.bandCount; ++b) {
        // The distance to the band's upper edge is cut to whole Hz. When the cursor has already
        // passed the edge, fabs makes the distance positive, so such a band still gets at least
        // one bin.
        const int32_t a = static_cast<int32_t>(std::fabs(std::trunc(layout.edges[b + 1] - c)));
        const int32_t q = static_cast<int32_t>(std::trunc(static_cast<float>(a) / bw));
        // The top band takes one more bin to make up for the leading cursor and the truncation.
        // With 512 bins at 44100 Hz, the first 24 of 25 bands use 359 bins, so c = 360 * 43.066 =
        // 15503.9, a = 6546, q = 151 and n = 153, which brings the total to exactly 512.
        const int32_t n = q + (b == layout.bandCount - 1 ? 2 : 1);
        counts.push_back(n);
        c = c + bw * static_cast<float>(n);
    }
    return counts;
}

// The literal model, written out term by term.
class LiteralModel {
public:
    // The band count must be one that FindBandLayout knows, since its result is dereferenced
    // without a check and it returns null for others such as 24. The layout is held by reference,
    // not copied.
    LiteralModel(int32_t rate, int32_t bins, int32_t bandCount)
        : layout_(*FindBandLayout(bandCount)),
          bins_(bins),
          rate_(rate),
          sigMem_(bandCount),
          noiMem_(bandCount) {}

    // Works in a fixed order: mapping, band energies, temporal memory, spreading. The first call
    // must have reset set, because counts_ is empty until Map has run and Energies indexes it for
    // every band.
    void Frame(const float* power, const float* noise, bool reset, int32_t law, int32_t hop,
               std::vector<float>& spreadSignal, std::vector<float>& spreadNoise) {
        const int32_t B = layout_.bandCount;
        if (reset) Map();
        std::vector<float> e = Energies(power), d = Energies(noise);
        // Law 1 selects Beerends and any other value Kokkinakis.
        const float* decay = law == 1 ? layout_.decayBeerends : layout_.decayKokkinakis;
        for (int32_t b = 0; b < B; ++b) {
            // A reset frame stores its energies as the new memory and is itself spread without any
            // memory added.
            if (reset) {
                sigMem_[b] = e[b];
                noiMem_[b] = d[b];
                continue;
            }
            // The table value is the decay over 1024 samples, so the exponent scales it to the
            // hop: at hop 512 a value of 0.9592 becomes its square root, about 0.9794. The
            // separate zero case keeps a zero decay at zero whatever the exponent, since pow(0, 0)
            // would be 1.
            const double f = decay[b] == 0.0f
                                 ? 0.0
                                 : std::pow(static_cast<double>(decay[b]),
                                            static_cast<double>(static_cast<float>(hop) / 1024.0f));
            // The memory only decays here; the current energy is never written into it. After n
            // later frames it therefore holds the reset frame's energy times f to the power n. It
            // is decayed first and added to the frame afterwards.
            sigMem_[b] = static_cast<float>(sigMem_[b] * f);
            noiMem_[b] = static_cast<float>(noiMem_[b] * f);
            e[b] += sigMem_[b];
            d[b] += noiMem_[b];
        }
        // The two patterns are not spread alike: the flag changes both the range and the distances
        // of the downward sum.
        spreadSignal = Spread(e, false);
        spreadNoise = Spread(d, true);
    }
    const std::vector<int32_t>& Counts() const { return counts_; }

private:
    // Outside 44100 Hz the counts are held inside the M bins and the top band takes what
    // remains.
    void Map() {
        counts_ = RawCounts(layout_, rate_, bins_);
        int32_t remaining = bins_;
        // Each count is capped by the bins still left, so the sum is exactly bins_. With 3 bins
        // left, a raw count of 5 becomes 3 and the bands after it get 0. The top band is set to
        // the remainder before clamping, so a layout that ends below half the sample rate leaves
        // no bin unassigned.
        for (size_t b = 0; b < counts_.size(); ++b) {
            if (b + 1 == counts_.size()) counts_[b] = remaining;
            counts_[b] = std::clamp(counts_[b], 0, remaining);
            remaining -= counts_[b];
        }
    }
    // A band's energy is its width in Hz times the summed power, divided by the bin count times
    // dz, then weighted.
    std::vector<float> Energies(const float* x) const {
        std::vector<float> out(layout_.bandCount, 0.0f);
        int32_t start = 0;
        for (int32_t b = 0; b < layout_.bandCount; ++b) {
            const int32_t n = counts_[b];
            // An empty band keeps energy 0 and does not move start, which also avoids dividing by
            // a zero count.
            if (n == 0) continue;
            float sum = 0.0f;
            // Every band but the first also adds the bin just below it, yet the divisor stays n.
            // With counts 4 and 5, band 1 sums the six bins 3 to 8 and divides by 5. Index start -
            // 1 is valid because band 0 gets at least one bin, so start is at least 1 from then
            // on.
            for (int32_t k = (b == 0 ? 0 : start - 1); k < start + n; ++k) sum += x[k];
            out[b] = (layout_.edges[b + 1] - layout_.edges[b]) * sum *
                     (1.0f / (static_cast<float>(n) * layout_.dz)) * layout_.weights[b];
            start += n;
        }
        return out;
    }
    // The natural log of 10 is rounded to single precision before it is widened, so the result
    // differs slightly from pow(10, x).
    static double Pow10(double x) { return std::exp(x * static_cast<double>(2.302585093f)); }
    static double Compress(double p) {
        return (p > 0.0) ? std::pow(p, static_cast<double>(0.3f)) : 0.0;  // NaN fails p > 0
    }
    // Contributions are compressed with the power 0.3, added, and expanded again with 10/3. A
    // single contribution p comes back as about p, while two equal ones give about 2^(10/3) = 10
    // times p rather than 2p.
    std::vector<float> Spread(const std::vector<float>& e, bool noisePass) const {
        const int32_t B = layout_.bandCount, W = layout_.reach;
        const double dz = layout_.dz;
        std::vector<float> out(B);
        for (int32_t k = 0; k < B; ++k) {
            double down = 0.0, up = 0.0;
            if (noisePass) {
                // The noise sum starts at the band itself, counted at distance 1, and may reach
                // the top band. A noise band thus enters its own pattern twice: attenuated here
                // and at full strength in the upward sum.
                for (int32_t j = k; j <= std::min(k + W - 1, B - 1); ++j)
                    down += Compress(e[j] * Pow10(-1.55 * dz * (j - k + 1)));
            } else {
                // The signal sum starts one band higher and stops at B - 2, so the top band never
                // spreads downwards in the signal pattern. With dz = 1 the next band up is scaled
                // by 10^-1.55, about 0.028.
                for (int32_t j = k + 1; j <= std::min(k + W, B - 2); ++j)
                    down += Compress(e[j] * Pow10(-1.55 * dz * (j - k)));
            }
            // This sum includes j = k, where the slope factor is 1 and the exponent is 1, so the
            // band's own energy enters unchanged.
            for (int32_t j = std::max(k - W, 0); j <= k; ++j) {
                // The slope is steeper for low centre frequencies. The centres lie strictly above
                // their lower edges, which start at 0, so the divisor is positive.
                const double slope = 1.1 + 11.5 / layout_.centres[j];
                // The exponent grows with distance, so energy above 1 spreads upwards more than
                // proportionally: four bands away at dz = 0.25 it is 1.02.
                up += Compress(Pow10(-slope * dz * (k - j)) *
                               std::pow(static_cast<double>(e[j]), 1.0 + 0.02 * dz * (k - j)));
            }
            out[k] = static_cast<float>(std::pow(down + up, static_cast<double>(10.0f / 3.0f)));
        }
        return out;
    }

    const BandLayout& layout_;
    int32_t bins_, rate_;
    std::vector<int32_t> counts_;
    // Both hold one value per band: the energy of the last reset frame, decayed once for every
    // frame since.
    std::vector<float> sigMem_, noiMem_;
};

// Compares as many bands as expected holds, so actual must point to at least that many values. The
// relative tolerance allows for single-precision rounding, and the tiny absolute part keeps the
// bound above zero when the expected value is 0.
void ExpectClose(const float* actual, const std::vector<float>& expected, const char* what) {
    for (size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(actual[k], expected[k], 2e-6f * std::fabs(expected[k]) + 1e-30f)
            << what << " band " << k;
    }
}

}  // namespace

TEST(PerceptualTables, SizesShapesAndListedRepeats) {
    for (int32_t count : {25, 50, 100}) {
        const BandLayout* layout = FindBandLayout(count);
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->edges[0], 0.0f);
        EXPECT_EQ(layout->edges[count], 22050.0f);
        for (int32_t b = 0; b < count; ++b) {
            EXPECT_LT(layout->edges[b], layout->edges[b + 1]) << count << " edge " << b;
            EXPECT_GT(layout->centres[b], layout->edges[b]) << count << " centre " << b;
            EXPECT_LT(layout->centres[b], layout->edges[b + 1]) << count << " centre " << b;
            EXPECT_GT(layout->weights[b], 0.0f);
        }
        // dz comes out as 1, 0.5 and 0.25 for the three layouts, and the reach as 5, 10 and 20
        // bands. These values are exact in binary, so the comparisons can be exact too.
        EXPECT_EQ(layout->dz * count, 25.0f);
        EXPECT_EQ(static_cast<float>(layout->reach) * layout->dz, 5.0f);  // five Bark
    }
    EXPECT_EQ(FindBandLayout(24), nullptr);
    EXPECT_EQ(FindBandLayout(0), nullptr);

    // Repeated and zero entries are part of the tables.
    EXPECT_EQ(DecayBeerends100[8], 0.9592f);
    EXPECT_EQ(DecayBeerends100[0], 0.9592f);
    EXPECT_EQ(DecayKokkinakis100[8], DecayKokkinakis100[4]);
    EXPECT_EQ(DecayKokkinakis100[9], DecayKokkinakis100[5]);
    EXPECT_EQ(BandWeights100[98], 0.00068029f);
    EXPECT_EQ(BandWeights100[99], 0.00068029f);
    struct Zeros {
        const float* table;
        int32_t size, firstZero;
    };
    for (const Zeros& z : {Zeros{DecayBeerends25, 25, 13}, Zeros{DecayKokkinakis25, 25, 24},
                           Zeros{DecayBeerends50, 50, 35}, Zeros{DecayKokkinakis50, 50, 49},
                           Zeros{DecayBeerends100, 100, 69}, Zeros{DecayKokkinakis100, 100, 97}}) {
        // Checking the entry just before firstZero as well as everything from it on pins the
        // boundary itself, not merely a run of zeros at the end.
        EXPECT_GT(z.table[z.firstZero - 1], 0.0f);
        for (int32_t b = z.firstZero; b < z.size; ++b) EXPECT_EQ(z.table[b], 0.0f);
    }
    EXPECT_EQ(DecayTable(*FindBandLayout(25), 1), DecayBeerends25);
    EXPECT_EQ(DecayTable(*FindBandLayout(25), 2), DecayKokkinakis25);
    // Law 7 has no table of its own and falls to Kokkinakis, as in the literal model.
    EXPECT_EQ(DecayTable(*FindBandLayout(100), 7), DecayKokkinakis100);
}

// At 44100 Hz the cursor hands out exactly M bins wherever the layout fits.
TEST(PerceptualMapping, CountsCoverTheSpectrumAt44100) {
    for (int32_t n = 1024; n <= 16384; n *= 2) {
        for (int32_t count : {25, 50, 100}) {
            // Every band takes at least one bin, so with bins about 43 Hz wide the cursor can run
            // ahead of the narrow low bands and the raw counts need not add up to M.
            if (count == 100 && n == 1024) continue;
            PerceptualFixture bench(n);
            bench.Run(count, true);
            const std::vector<int32_t> raw = RawCounts(*FindBandLayout(count), 44100, n / 2);
            EXPECT_EQ(std::accumulate(raw.begin(), raw.end(), 0), n / 2) << n << "/" << count;
            // As the raw counts already add up to M, the model has to return them unaltered; its
            // limits must not bite at this rate.
            EXPECT_EQ(
                std::vector<int32_t>(bench.model.BinCounts(), bench.model.BinCounts() + count), raw)
                << n << "/" << count;
        }
    }
    const std::vector<int32_t> at1024 = {2, 2, 2,  3,  2,  3,  3,  4,  4,  4,  5,  5,  7,
                                         7, 9, 11, 12, 17, 21, 25, 30, 42, 58, 81, 153};
    const std::vector<int32_t> at2048 = {4,  5,  4,  5,  5,  6,  6,  7,  8,  8,   10,  11, 13,
                                         15, 18, 21, 25, 33, 42, 51, 60, 84, 116, 162, 305};
    // The literal counts are pinned to fixed numbers as well, adding up to 512 and 1024, so that a
    // mistake shared by RawCounts and the model would still show.
    EXPECT_EQ(RawCounts(*FindBandLayout(25), 44100, 512), at1024);
    EXPECT_EQ(RawCounts(*FindBandLayout(25), 44100, 1024), at2048);
}

// Any sample rate, including 0, 1 Hz and rates far above 384 kHz, and 100 bands at
// N = 1024, must keep the mapping inside the M bins and the output finite.
TEST(PerceptualMapping, AnySampleRateStaysInsideTheBins) {
    std::mt19937 rng(7);
    for (int32_t rate :
         {0, 1, 100, 8000, 22050, 44100, 48000, 96000, 384000, 3000000, INT32_MAX, -44100}) {
        for (int32_t n : {1024, 16384}) {
            for (int32_t count : {25, 50, 100}) {
                for (int32_t variant : {0, 1, 2}) {
                    // A fresh fixture per combination keeps the mapping and memory of one rate
                    // from hiding a problem at the next.
                    PerceptualFixture bench(n, rate);
                    for (int frame = 0; frame < 3; ++frame) {
                        FillRandom(bench.power, rng, 10.0f);
                        FillRandom(bench.noise, rng, 1.0f);
                        // Only frame 0 resets, so the two frames after it run on the mapping and
                        // memory built there.
                        bench.Run(count, frame == 0, variant, 1, n / 4);
                        const int32_t* counts = bench.model.BinCounts();
                        // The sum alone would not be enough: a count of -1 could be balanced by
                        // one bin too many in another band.
                        ASSERT_TRUE(
                            std::all_of(counts, counts + count, [](int32_t c) { return c >= 0; }));
                        ASSERT_EQ(std::accumulate(counts, counts + count, 0), n / 2)
                            << rate << "/" << n << "/" << count;
                        for (int32_t k = 0; k < n / 2; ++k) {
                            ASSERT_TRUE(std::isfinite(bench.power[k]) && bench.power[k] >= 0.0f)
                                << rate << "/" << n << "/" << count << "/" << variant << " bin "
                                << k;
                        }
                    }
                }
            }
        }
    }
}

// The factored spreading, the energies and the memory against the literal formulas, over
// reset and later frames, both laws, several hops and rates.
TEST(PerceptualSpreading, MatchesTheLiteralEvaluation) {
    // The hops include values that are no simple fraction of 1024, such as 1229 and 20, giving
    // decay exponents of about 1.2 and 0.02. The rates other than 44100 Hz exercise the limits in
    // the mapping.
    struct Case {
        int32_t rate, n, bands, law, hop;
    };
    const Case cases[] = {
        {44100, 2048, 25, 1, 512},   {44100, 2048, 25, 2, 512},  {44100, 1024, 50, 1, 256},
        {44100, 4096, 50, 2, 1024},  {44100, 2048, 100, 1, 512}, {44100, 16384, 100, 2, 8192},
        {48000, 2048, 100, 2, 1229}, {22050, 2048, 50, 1, 512},  {8000, 4096, 25, 2, 410},
        {96000, 2048, 100, 1, 20},
    };
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        PerceptualFixture bench(c.n, c.rate);
        LiteralModel literal(c.rate, c.n / 2, c.bands);
        std::vector<float> s, d;
        for (int frame = 0; frame < 4; ++frame) {
            // Wide dynamic range, and an all-zero frame that leaves only the memory.
            FillRandom(bench.power, rng, frame == 2 ? 0.0f : std::pow(10.0f, 3.0f * frame));
            FillRandom(bench.noise, rng, 0.5f);
            // One strong low bin gives a steep peak for the upward spreading. In frame 2 it stays
            // 0, as the whole frame is 0.
            bench.power[3] *= 1e4f;
            // The copy is needed because Run overwrites the power with the filtered result, while
            // the literal model has to see the input.
            const std::vector<float> input = bench.power;
            literal.Frame(input.data(), bench.noise.data(), frame == 0, c.law, c.hop, s, d);
            bench.Run(c.bands, frame == 0, PerceptualPlain, c.law, c.hop);
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, N " << c.n << ", " << c.bands
                                            << " bands, law " << c.law << ", frame " << frame);
            // Only frame 0 maps the bins; on later frames this shows that the mapping has been
            // kept.
            ASSERT_EQ(
                std::vector<int32_t>(bench.model.BinCounts(), bench.model.BinCounts() + c.bands),
                literal.Counts());
            ExpectClose(bench.model.SignalBands(), s, "signal");
            ExpectClose(bench.model.NoiseBands(), d, "noise");
        }
    }
}

// Band energies, read from the memory that a reset frame fills: band 0 starts at bin 0;
// every other band adds the last bin of the band below and divides by its own count.
TEST(PerceptualEnergies, BandTakesTheLastBinBelowOverItsOwnCount) {
    PerceptualFixture bench;
    bench.Run(25, true);  // mapping
    const int32_t* counts = bench.model.BinCounts();
    // With the default fixture the counts begin 4, 5, 4, so s2 is 9 and the bin set below is bin
    // 8. Band 1 sums bins 3 to 8 and divides by 5; band 2 sums bins 8 to 12 and divides by 4.
    const int32_t s2 = counts[0] + counts[1];  // first bin of band 2
    const BandLayout& layout = *FindBandLayout(25);
    // The operations follow the same order as the literal Energies, since the checks below are
    // exact and another order could round differently. The factor 1.0f is dz for 25 bands.
    const auto energy = [&](int32_t b, float sum) {
        return (layout.edges[b + 1] - layout.edges[b]) * sum *
               (1.0f / (static_cast<float>(counts[b]) * 1.0f)) * layout.weights[b];
    };

    std::fill(bench.power.begin(), bench.power.end(), 0.0f);
    std::fill(bench.noise.begin(), bench.noise.end(), 0.0f);
    bench.power[s2 - 1] = 3.0f;  // last bin of band 1
    bench.noise[0] = 5.0f;       // bin 0 belongs to band 0 only
    bench.Run(25, true);
    const float* e = bench.model.SignalMemory();
    const float* d = bench.model.NoiseMemory();
    EXPECT_EQ(e[0], 0.0f);
    EXPECT_EQ(e[1], energy(1, 3.0f));
    EXPECT_EQ(e[2], energy(2, 3.0f));
    EXPECT_EQ(e[3], 0.0f);
    EXPECT_EQ(d[0], energy(0, 5.0f));
    EXPECT_EQ(d[1], 0.0f);
}

TEST(PerceptualMemory, DecaysByTheTableValuePerThousandTwentyFourSamples) {
    std::mt19937 rng(3);
    // A hop of 1024 makes the decay exponent 1, so the table value applies directly and can be
    // checked exactly; 512 makes it one half, hence the square root below.
    for (int32_t hop : {1024, 512}) {
        for (int32_t law : {1, 2}) {
            PerceptualFixture bench;
            FillRandom(bench.power, rng, 1.0f);
            FillRandom(bench.noise, rng, 1.0f);
            bench.Run(50, true, PerceptualPlain, law, hop);
            const std::vector<float> start(bench.model.SignalMemory(),
                                           bench.model.SignalMemory() + 50);
            std::vector<float> memory = start;
            const float* decay = law == 1 ? DecayBeerends50 : DecayKokkinakis50;
            for (int frame = 1; frame <= 3; ++frame) {
                // The power buffer still holds the previous frame's filtered output. That does not
                // matter, because only a reset frame writes its energy into the memory.
                bench.Run(50, false, PerceptualPlain, law, hop);
                for (int32_t b = 0; b < 50; ++b) {
                    const float got = bench.model.SignalMemory()[b];
                    if (hop == 1024) {
                        // The product is formed in double and rounded to float each frame,
                        // starting from the previously rounded value, so that the rounding steps
                        // match exactly.
                        memory[b] = static_cast<float>(memory[b] * static_cast<double>(decay[b]));
                        EXPECT_EQ(got, memory[b]) << "law " << law << " band " << b;
                    } else {
                        // At half the step, frame 3 has decayed by the table value to the power
                        // 1.5. For a zero decay both the expected value and the tolerance are 0,
                        // so the check becomes exact.
                        const double expected =
                            start[b] * std::pow(std::sqrt(static_cast<double>(decay[b])), frame);
                        EXPECT_NEAR(got, expected, 1e-6 * expected)
                            << "law " << law << " band " << b;
                    }
                    if (decay[b] == 0.0f) {
                        EXPECT_EQ(got, 0.0f);
                    }
                }
            }
        }
    }
}

// A frame without power is spread from the memory alone; once the memory has gone (all
// energy in bands whose decay is 0) nothing is left.
TEST(PerceptualMemory, SilentFrameLeavesOnlyTheMemory) {
    PerceptualFixture bench;
    bench.Run(25, true);
    const int32_t* counts = bench.model.BinCounts();
    // The first 14 bands, 0 to 13, take 107 bins at this size, so band 14 starts at bin 107. The
    // Beerends decay is 0 from band 13 up, so all the power set below lies in bands that forget at
    // once.
    const int32_t firstOfBand14 = std::accumulate(counts, counts + 14, 0);
    std::fill(bench.power.begin(), bench.power.end(), 0.0f);
    for (int32_t k = firstOfBand14; k < 1024; ++k) bench.power[k] = 2.0f;  // bands 14 and up
    std::fill(bench.noise.begin(), bench.noise.end(), 1.0f);
    bench.Run(25, true, PerceptualPlain, 1,
              512);  // Beerends: bands 13 to 24 have no memory after this frame
    std::fill(bench.power.begin(), bench.power.end(), 0.0f);
    bench.Run(25, false, PerceptualPlain, 1, 512);
    for (int32_t b = 0; b < 25; ++b) {
        EXPECT_EQ(bench.model.SignalBands()[b], 0.0f) << b;
        EXPECT_GT(bench.model.NoiseBands()[b], 0.0f) << b;  // the noise is still there
    }

    // Kokkinakis keeps memory in those bands: the silent frame still sees a pattern there.
    std::fill(bench.power.begin() + firstOfBand14, bench.power.end(), 2.0f);
    // The reset is needed to load the memory again from the refilled power; without it the silent
    // frame would find only the old, empty memory.
    bench.Run(25, true, PerceptualPlain, 2, 512);
    std::fill(bench.power.begin(), bench.power.end(), 0.0f);
    bench.Run(25, false, PerceptualPlain, 2, 512);
    // The Kokkinakis table for 25 bands is zero only at band 24, so band 20 still holds energy.
    EXPECT_GT(bench.model.SignalBands()[20], 0.0f);
}

// Energy in the top band only: it reaches the lower bands of the noise pattern through the
// downward sums but never those of the signal pattern.
TEST(PerceptualSpreading, LastBandFeedsOnlyTheNoiseDownwardSums) {
    for (int32_t count : {25, 50, 100}) {
        PerceptualFixture bench(4096);
        bench.Run(count, true);
        const int32_t* counts = bench.model.BinCounts();
        const int32_t firstOfLast = std::accumulate(counts, counts + count - 1, 0);
        std::fill(bench.power.begin(), bench.power.end(), 0.0f);
        for (int32_t k = firstOfLast; k < 2048; ++k) bench.power[k] = 1.0f;
        // The power vector has one element more than the noise, bin M, which is left out of the
        // copy.
        bench.noise.assign(bench.power.begin(), bench.power.end() - 1);
        bench.Run(count, true);
        const int32_t reach = FindBandLayout(count)->reach;
        for (int32_t b = 0; b < count - 1; ++b) {
            EXPECT_EQ(bench.model.SignalBands()[b], 0.0f) << count << " band " << b;
            // The noise sum for band b ends at b + reach - 1, so it meets the top band only from b
            // = count - reach on: bands 20 to 23 for 25 bands with a reach of 5.
            if (b >= count - reach) {
                EXPECT_GT(bench.model.NoiseBands()[b], 0.0f) << count << " band " << b;
            } else {
                EXPECT_EQ(bench.model.NoiseBands()[b], 0.0f) << count << " band " << b;
            }
        }
        // The top band still sees its own energy, through the distance 0 term of the upward sum.
        EXPECT_GT(bench.model.SignalBands()[count - 1], 0.0f);
    }
}

// The model is usable only after its first Setup and never touches a frame before.
TEST(PerceptualModelLifecycle, NothingHappensBeforeSetupOrForUnknownParameters) {
    PerceptualModel model;
    std::vector<float> power(1025, 1.0f), noise(1024, 0.5f);
    // Without a Setup, Process has to return before it writes any power or builds a mapping.
    model.Process(25, power.data(), noise.data(), true, 1, 512, 0, 0.98f);
    EXPECT_FALSE(model.Ready());
    EXPECT_EQ(model.BinCounts(), nullptr);
    EXPECT_TRUE(std::all_of(power.begin(), power.end(), [](float p) { return p == 1.0f; }));

    // The constructor's call: no state arrays yet. Later streams replace them.
    model.Setup(44100, 1024, nullptr, nullptr);
    ASSERT_TRUE(model.Ready());
    EXPECT_EQ(model.BinWidth(), 44100.0f / 2048.0f);
    // An unsupported band count leaves the frame as it was, even with reset set and the model
    // ready.
    for (int32_t bands : {0, 24, 101}) {
        model.Process(bands, power.data(), noise.data(), true, 1, 512, 0, 0.98f);
    }
    for (int32_t variant : {-1, 3}) {
        model.Process(25, power.data(), noise.data(), true, 1, 512, variant, 0.98f);
    }
    EXPECT_TRUE(std::all_of(power.begin(), power.end(), [](float p) { return p == 1.0f; }));
    // Band-wise memory without state arrays is simply absent.
    for (int32_t variant : {1, 2}) {
        // No earlier call combined a ready model with a supported band count and variant, so this
        // also covers a first processed frame without the reset flag. The second variant then runs
        // on the output of the first.
        model.Process(25, power.data(), noise.data(), false, 1, 512, variant, 0.98f);
        EXPECT_TRUE(std::all_of(power.begin(), power.end() - 1,
                                [](float p) { return std::isfinite(p) && p >= 0.0f; }));
    }
    EXPECT_EQ(power[1024], 1.0f);  // bin M is never touched
}
