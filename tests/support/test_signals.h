// The signals the tests feed the filter and its engine: seeded noise of several kinds,
// tones, and the mixtures of both that the tests share. Every generator fixes its engine,
// its distribution and the order of its draws, because thresholds and golden values in
// the tests were measured on exactly these sequences: change one and they move.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace test_signals_detail {
inline constexpr double Pi = 3.14159265358979323846;
}  // namespace test_signals_detail

// Uniform values in [-amplitude, amplitude), mt19937.
inline std::vector<float> UniformNoise(std::size_t length, float amplitude, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-amplitude, amplitude);
    std::vector<float> x(length);
    for (float& v : x) v = value(rng);
    return x;
}

// Uniform 16-bit values in [-amplitude, amplitude], mt19937.
inline std::vector<int16_t> UniformPcm16(std::size_t length, int amplitude, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> value(-amplitude, amplitude);
    std::vector<int16_t> x(length);
    for (int16_t& v : x) v = static_cast<int16_t>(value(rng));
    return x;
}

// Zero-mean Gaussian values of deviation `sigma` from the standard library's normal
// distribution on mt19937.
inline std::vector<float> NormalNoise(std::size_t length, float sigma, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> value(0.0f, sigma);
    std::vector<float> x(length);
    for (float& v : x) v = value(rng);
    return x;
}

// Zero-mean, unit-variance Gaussian values by Box-Muller on mt19937: unlike
// NormalNoise, the same on every platform and standard library.
inline std::vector<float> GaussianNoise(std::size_t length, uint32_t seed) {
    using test_signals_detail::Pi;
    std::mt19937 rng(seed);
    auto uniform = [&rng] { return (double(rng()) + 0.5) / 4294967296.0; };  // (0, 1)
    std::vector<float> x(length);
    for (std::size_t t = 0; t < length; t += 2) {
        const double r = std::sqrt(-2.0 * std::log(uniform()));
        const double a = 2.0 * Pi * uniform();
        x[t] = float(r * std::cos(a));
        if (t + 1 < length) x[t + 1] = float(r * std::sin(a));
    }
    return x;
}

// Three tones (a slow one, a middle one, one near the top of the band) and 20 % uniform
// noise from a small linear congruential generator, peak `amplitude` in full-scale units.
inline std::vector<float> TonesAndNoise(std::size_t count, float amplitude = 0.6f,
                                        uint32_t seed = 1) {
    std::vector<float> v(count);
    uint32_t state = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const float noise =
            static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / (1 << 23);
        const float t = static_cast<float>(i);
        v[i] = amplitude * (0.4f * std::sin(0.0123f * t) + 0.25f * std::sin(0.31f * t + 1.0f) +
                            0.15f * std::sin(1.7f * t) + 0.2f * noise);
    }
    return v;
}

// Tones at 440 and 3100 Hz (0.3 and 0.1) over NormalNoise of deviation 0.05.
inline std::vector<float> NoisyTones(std::size_t length, int32_t rate, uint32_t seed) {
    using test_signals_detail::Pi;
    std::vector<float> x = NormalNoise(length, 0.05f, seed);
    for (std::size_t t = 0; t < length; ++t) {
        x[t] += 0.3f * static_cast<float>(std::sin(2 * Pi * 440.0 * t / rate)) +
                0.1f * static_cast<float>(std::sin(2 * Pi * 3100.0 * t / rate));
    }
    return x;
}

// A negative DC offset and a strong Nyquist component whose sign alternates with the
// frame's start parity, so analysed DC and Nyquist terms are negative in many frames,
// plus a tone and uniform noise.
inline std::vector<float> OffsetNyquistStream(std::size_t length, uint32_t seed) {
    using test_signals_detail::Pi;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
    std::vector<float> x(length);
    for (std::size_t t = 0; t < length; ++t)
        x[t] = -0.35f + (t % 2 ? 0.3f : -0.3f) +
               0.25f * static_cast<float>(std::sin(2 * Pi * 0.0123 * t)) + noise(rng);
    return x;
}

// Full-scale values as 16-bit PCM, rounded to nearest.
inline std::vector<int16_t> ToPcm16(const std::vector<float>& v) {
    std::vector<int16_t> out(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(v[i] * 32767.0f));
    return out;
}
