#include "quality_signals.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace quality {
namespace {

constexpr double Rate = 44100.0;

std::vector<double> Sine(size_t n, double hz, double amp) {
    std::vector<double> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = amp * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / Rate);
    return x;
}

// A broadband test signal whose level swells and falls but never stops, so every bin of
// every frame stays far above the distance's floor.
std::vector<double> Voice(size_t n) {
    auto x = MakeNoise(NoiseKind::Pink, n, Rate, 1);
    for (size_t i = 0; i < n; ++i)
        x[i] *= 0.1 * (1.2 + std::sin(2 * std::numbers::pi * 3 * static_cast<double>(i) / Rate));
    return x;
}

// out = (1 + g) * clean makes the error g * clean in every frame, so SNR and each frame's
// SNR are -20 log10 |g| and every bin's level moves by 20 log10 |1 + g|.
TEST(QualityMeasures, ScaledCopiesGiveTheirKnownFigures) {
    struct Case {
        double g, snr, segSnr, lsd;
    };
    const Case cases[] = {
        {0.1, 20.0, 20.0, 20 * std::log10(1.1)},
        {1.0, 0.0, 0.0, 20 * std::log10(2.0)},
        {-0.5, 6.0206, 6.0206, 20 * std::log10(2.0)},
        {0.001, 60.0, SegSnrMax, 20 * std::log10(1.001)},  // frames clamped at the top
        {10.0, -20.0, SegSnrMin, 20 * std::log10(11.0)},   // and at the bottom
    };
    const auto clean = Voice(44100);
    for (const Case& c : cases) {
        std::vector<double> out(clean);
        for (double& v : out) v *= 1.0 + c.g;
        EXPECT_NEAR(Snr(clean, out), c.snr, 1e-3) << "g " << c.g;
        EXPECT_NEAR(SegmentalSnr(clean, out, Rate), c.segSnr, 1e-3) << "g " << c.g;
        EXPECT_NEAR(LogSpectralDistance(clean, out, Rate), c.lsd, 1e-3) << "g " << c.g;
    }
}

TEST(QualityMeasures, ExactCopyAndSilenceAreTheExtremes) {
    const auto clean = Voice(44100);
    EXPECT_EQ(Snr(clean, clean), MaxSnrDb);
    EXPECT_EQ(SegmentalSnr(clean, clean, Rate), SegSnrMax);
    EXPECT_EQ(LogSpectralDistance(clean, clean, Rate), 0.0);

    // Nothing out: the error is the clean signal itself, 0 dB in every frame.
    const std::vector<double> silence(clean.size(), 0.0);
    EXPECT_NEAR(Snr(clean, silence), 0.0, 1e-9);
    EXPECT_NEAR(SegmentalSnr(clean, silence, Rate), 0.0, 1e-9);
}

TEST(QualityMeasures, IndependentNoiseOfKnownLevelGivesThatSnr) {
    const auto clean = Sine(441000, 440.0, 0.5);  // power 0.125
    const auto noise = MakeNoise(NoiseKind::White, clean.size(), Rate, 7);
    for (double snr : {0.0, 10.0, 25.0}) {
        const double sigma = std::sqrt(0.125 * std::pow(10.0, -snr / 10.0));
        std::vector<double> out(clean);
        for (size_t i = 0; i < out.size(); ++i) out[i] += sigma * noise[i];
        EXPECT_NEAR(Snr(clean, out), snr, 0.05);
        EXPECT_NEAR(SegmentalSnr(clean, out, Rate), snr, 0.3);
    }
}

// Only frames within 40 dB of the loudest clean frame count: a tail 50 dB down may be
// replaced by anything, a tail 30 dB down may not.
TEST(QualityMeasures, SpectralDistanceIgnoresOnlyFramesFarBelowTheLoudest) {
    const size_t half = 22050;
    for (double tailDb : {-50.0, -30.0}) {
        auto clean = Sine(2 * half, 1000.0, 0.5);
        for (size_t i = half; i < clean.size(); ++i) clean[i] *= std::pow(10.0, tailDb / 20.0);
        auto out = clean;
        const auto junk = MakeNoise(NoiseKind::White, clean.size(), Rate, 3);
        for (size_t i = half + LsdFrame; i < out.size(); ++i) out[i] = 0.3 * junk[i];
        const double lsd = LogSpectralDistance(clean, out, Rate);
        if (tailDb < -LsdRangeDb)
            EXPECT_EQ(lsd, 0.0) << tailDb;
        else
            EXPECT_GT(lsd, 10.0) << tailDb;
    }
}

TEST(QualityMeasures, LeadInAttenuationAndTheReductionLimit) {
    const size_t lead = 88200, from = 66150, to = 79380;
    auto clean = Voice(lead + 44100);
    std::fill(clean.begin(), clean.begin() + lead, 0.0);
    auto noisy = MakeNoise(NoiseKind::Pink, clean.size(), Rate, 5);
    for (size_t i = 0; i < noisy.size(); ++i) noisy[i] = clean[i] + 0.05 * noisy[i];

    // A filter that removes everything, held to a 12 dB limit: the lead-in falls by 12 dB and
    // the output is the input at a quarter of its amplitude.
    const std::vector<double> nothing(clean.size(), 0.0);
    const auto limited = MixBack(noisy, nothing, 12.0);
    EXPECT_NEAR(limited[lead + 100], std::pow(10.0, -0.6) * noisy[lead + 100], 1e-12);
    const Measures m = Measure(clean, noisy, limited, Rate, lead, from, to);
    EXPECT_NEAR(m.leadInAttenuation, 12.0, 1e-9);

    // A 0 dB limit lowers nothing: the input comes back whatever the filter did.
    EXPECT_EQ(MixBack(noisy, clean, 0.0), noisy);
    EXPECT_NEAR(Measure(clean, noisy, noisy, Rate, lead, from, to).leadInAttenuation, 0.0, 1e-12);
    EXPECT_THROW(Measure(clean, noisy, noisy, Rate, lead, to, from), std::invalid_argument);
    EXPECT_THROW(Measure(clean, noisy, noisy, Rate, lead, from, lead + 1), std::invalid_argument);
}

// The mix's SNR counts only the frames where the speech is active: noise that is loud only
// in the gaps between words changes nothing.
TEST(QualityMeasures, NoiseGainCountsOnlyActiveSpeech) {
    const size_t n = 441000, burst = 22050;
    auto speech = Sine(n, 300.0, 0.5);
    std::vector<double> noise(n);
    for (size_t i = 0; i < n; ++i) {
        const bool gap = (i / burst) % 2 == 1;
        if (gap) speech[i] = 0.0;
        noise[i] = (gap ? 10.0 : 1.0) * ((i % 2) ? 0.1 : -0.1);  // RMS 0.1 under the speech
    }
    for (double snr : {0.0, 5.0, 10.0}) {
        const double g = NoiseGainForSnr(speech, noise, Rate, snr);
        // speech power 0.125 over noise power g^2 * 0.01
        EXPECT_NEAR(10 * std::log10(0.125 / (g * g * 0.01)), snr, 0.01) << snr;
    }
}

// Mean power per bin over [lo, hi) Hz, from 4096-point frames.
double BandPower(const std::vector<double>& x, double lo, double hi) {
    const size_t n = 4096;
    std::vector<double> in(n);
    std::vector<std::complex<double>> out(n / 2 + 1);
    fftw_plan plan = fftw_plan_dft_r2c_1d(
        static_cast<int>(n), in.data(), reinterpret_cast<fftw_complex*>(out.data()), FFTW_ESTIMATE);
    double sum = 0;
    size_t count = 0;
    for (size_t start = 0; start + n <= x.size(); start += n) {
        for (size_t i = 0; i < n; ++i)
            in[i] = x[start + i] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
        fftw_execute(plan);
        for (size_t k = 0; k <= n / 2; ++k) {
            const double hz = k * Rate / n;
            if (hz < lo || hz >= hi) continue;
            sum += std::norm(out[k]);
            ++count;
        }
    }
    fftw_destroy_plan(plan);
    return sum / static_cast<double>(count);
}

TEST(QualityNoises, SpectraHaveTheirShapes) {
    const size_t n = 441000;
    // Density three octaves up against 500-1000 Hz: white flat, pink -3 dB and brown -6 dB
    // an octave.
    struct Case {
        NoiseKind kind;
        double dropDb;
    };
    for (const Case& c : {Case{NoiseKind::White, 0.0}, Case{NoiseKind::Pink, -9.0},
                          Case{NoiseKind::Brown, -18.0}}) {
        const auto x = MakeNoise(c.kind, n, Rate, 11);
        EXPECT_NEAR(LevelDb(x), 0.0, 1e-9);
        const double drop = 10 * std::log10(BandPower(x, 4000, 8000) / BandPower(x, 500, 1000));
        EXPECT_NEAR(drop, c.dropDb, 1.0) << static_cast<int>(c.kind);
    }
    // Hum: lines at 50 Hz and its harmonics, far above the floor between them.
    const auto hum = MakeNoise(NoiseKind::Hum, n, Rate, 11);
    EXPECT_GT(10 * std::log10(BandPower(hum, 145, 155) / BandPower(hum, 170, 180)), 30.0);
    EXPECT_GT(10 * std::log10(BandPower(hum, 2545, 2555) / BandPower(hum, 2570, 2580)), 10.0);
    // Crackle: clicks stand far out of the hiss.
    const auto crackle = MakeNoise(NoiseKind::Crackle, n, Rate, 11);
    double peak = 0;
    for (double v : crackle) peak = std::max(peak, std::abs(v));
    EXPECT_GT(20 * std::log10(peak), 15.0);
}

TEST(QualityNoises, SameSeedSameNoise) {
    for (NoiseKind k : {NoiseKind::White, NoiseKind::Pink, NoiseKind::Brown, NoiseKind::Hum,
                        NoiseKind::Crackle}) {
        EXPECT_EQ(MakeNoise(k, 4410, Rate, 9), MakeNoise(k, 4410, Rate, 9));
        EXPECT_NE(MakeNoise(k, 4410, Rate, 9), MakeNoise(k, 4410, Rate, 10));
    }
}

}  // namespace
}  // namespace quality
