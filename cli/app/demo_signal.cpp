// The demo's synthetic recording and the measures that judge a cleaning of it.
#include "app/demo_signal.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {
// Makes a repeatable test recording and compares blocks of samples as energy ratios in decibels.
// SynthesiseDemo writes decaying harmonic notes into the clean track after a silent lead-in, then
// builds the noisy track by adding hum and Gaussian noise to each clean sample. SnrDb and
// AttenuationDb keep no state, so the caller chooses the passage to judge by the pointers and
// length it passes.
constexpr double Pi = 3.14159265358979323846;

// xorshift64*: a small generator whose sequence does not depend on the library.
struct Random {
    // Must not start at zero: shifts and xors would keep it zero, and each draw would be the same.
    uint64_t state;
    double Uniform() {  // (0, 1)
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        uint64_t r = state * 2685821657736338717ull;
        // The top 53 bits fit a double exactly; the added half keeps the result above 0, so the
        // logarithm in Gaussian stays finite.
        return (static_cast<double>(r >> 11) + 0.5) * (1.0 / 9007199254740992.0);
    }
    double Gaussian() {  // Box-Muller
        double u = Uniform(), v = Uniform();
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * Pi * v);
    }
};
}  // namespace

DemoRecording SynthesiseDemo() {
    DemoRecording rec;
    const int rate = rec.rate;
    rec.leadIn = static_cast<size_t>(rate * 3 / 2);
    const double noteSeconds = 0.6;
    const double notes[] = {220.0, 261.63, 329.63, 392.0, 440.0, 392.0, 329.63, 293.66};
    const size_t noteLength = static_cast<size_t>(noteSeconds * rate);
    const size_t total = rec.leadIn + noteLength * std::size(notes) + rate / 2;
    rec.clean.assign(total, 0.0f);
    rec.noisy.assign(total, 0.0f);

    const double harmonics[] = {1.0, 0.5, 0.3, 0.15, 0.08};
    for (size_t n = 0; n < std::size(notes); ++n) {
        size_t start = rec.leadIn + n * noteLength;
        size_t length = std::min(total - start, noteLength + rate / 4);  // notes ring on
        for (size_t i = 0; i < length; ++i) {
            double t = static_cast<double>(i) / rate;
            // A 20 ms linear rise starts the note at zero, avoiding a click; by 0.6 s the decay
            // has reached exp(-1.5), about 0.22.
            double envelope = std::min(1.0, t / 0.02) * std::exp(-2.5 * t);
            double v = 0;
            for (size_t h = 0; h < std::size(harmonics); ++h)
                v += harmonics[h] * std::sin(2 * Pi * notes[n] * static_cast<double>(h + 1) * t);
            // Adds rather than assigns, because the previous note's last quarter second rings into
            // this one.
            rec.clean[start + i] += static_cast<float>(0.2 * envelope * v);
        }
    }

    Random random{0x5EED5EED12345678ull};
    for (size_t i = 0; i < total; ++i) {
        double t = static_cast<double>(i) / rate;
        double hum = 0.02 * std::sin(2 * Pi * 50 * t) + 0.008 * std::sin(2 * Pi * 150 * t) +
                     0.004 * std::sin(2 * Pi * 250 * t);
        double white = 0.015 * random.Gaussian();
        rec.noisy[i] = rec.clean[i] + static_cast<float>(hum + white);
    }
    return rec;
}

double SnrDb(const float* reference, const float* signal, size_t n) {
    double s = 0, e = 0;
    for (size_t i = 0; i < n; ++i) {
        double d = static_cast<double>(signal[i]) - reference[i];
        s += static_cast<double>(reference[i]) * reference[i];
        e += d * d;
    }
    // The floor keeps an exact match from dividing by zero.
    return 10.0 * std::log10(s / std::max(e, 1e-30));
}

double AttenuationDb(const float* before, const float* after, size_t n) {
    double b = 0, a = 0;
    for (size_t i = 0; i < n; ++i) {
        b += static_cast<double>(before[i]) * before[i];
        a += static_cast<double>(after[i]) * after[i];
    }
    // With both sums floored, two silent blocks give 0 dB.
    return 10.0 * std::log10(std::max(b, 1e-30) / std::max(a, 1e-30));
}
