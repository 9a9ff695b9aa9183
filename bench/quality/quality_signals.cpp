/*
 * Generates the seeded noises of the corpus, finds the gain that mixes them with speech at a
 * wanted SNR, and scores a processed signal against the clean one. MakeNoise feeds one generator
 * through the chosen noise function and brings the result to unit RMS, which NoiseGainForSnr then
 * scales against the active speech frames. Measure splits the signals at the end of the lead-in
 * and combines the separate measures. Signals compared with each other must have equal lengths,
 * and unusable input throws std::invalid_argument. No state is kept between calls.
 */
#include "quality_signals.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <stdexcept>

namespace quality {
namespace {

// splitmix64: a small generator whose sequence is the same on every platform and library,
// unlike the standard distributions, so the corpus is the same everywhere.
class Random {
public:
    explicit Random(uint64_t seed) : m_state(seed) {}
    uint64_t Next() {
        // The increment is odd, so the state passes through all 2^64 values before it repeats, and
        // any seed will do, zero included.
        uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Keeps the top 53 bits, as many as a double holds exactly, so the largest result is 1 - 2^-53
    // and never rounds up to 1.
    double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }  // [0, 1)
    double Gauss() {  // Box-Muller, one value per call
        // Turns [0, 1) into (0, 1], which keeps log away from zero. The smallest u1, 2^-53, limits
        // the result to about 8.6 in size.
        const double u1 = 1.0 - Uniform();
        // The two draws are separate statements so that their order is fixed. Within one
        // expression the compiler could choose it, and the sequence might differ between builds.
        const double u2 = Uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    }

private:
    uint64_t m_state;
};

void NormaliseRms(std::vector<double>& x) {
    double sum = 0;
    for (double v : x) sum += v * v;
    // Silence is left as it is. This also covers an empty vector, before the division by its size.
    if (sum <= 0) return;
    const double g = 1.0 / std::sqrt(sum / static_cast<double>(x.size()));
    for (double& v : x) v *= g;
}

std::vector<double> White(size_t count, Random& random) {
    std::vector<double> x(count);
    for (double& v : x) v = random.Gauss();
    return x;
}

// Three leaky integrators whose sum follows 1/f within a fraction of a dB from about 10 Hz
// to the top of the band at 44.1 kHz (the well-known "economy" pink filter).
std::vector<double> Pink(size_t count, Random& random) {
    std::vector<double> x(count);
    // The integrators start from zero, so the slowest one, with a time constant of about 425
    // samples, needs a short while to reach its full level.
    double b0 = 0, b1 = 0, b2 = 0;
    for (double& v : x) {
        // One draw drives all three integrators and the direct term. Separate draws would add up
        // as unrelated noises and change the spectrum.
        const double w = random.Gauss();
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        v = b0 + b1 + b2 + w * 0.1848;
    }
    return x;
}

// Integrated white noise (-6 dB per octave), leaky below about 35 Hz so it does not wander.
std::vector<double> Brown(size_t count, double rate, Random& random) {
    std::vector<double> x(count);
    // The pole for a 35 Hz corner: about 0.995 at 44100 Hz.
    const double leak = std::exp(-2.0 * std::numbers::pi * 35.0 / rate);
    double y = 0;
    for (double& v : x) {
        y = leak * y + random.Gauss();
        v = y;
    }
    // Drop the start-up transient's offset.
    double mean = 0;
    for (double v : x) mean += v;
    // The lower limit of 1 avoids dividing zero by zero when count is 0.
    mean /= static_cast<double>(std::max<size_t>(count, 1));
    for (double& v : x) v -= mean;
    return x;
}

// Mains hum: 50 Hz and its harmonics up to 3 kHz, odd ones (the transformer's buzz) at 1/k,
// even ones at half that, in fixed random phases, over a white floor 35 dB below.
std::vector<double> Hum(size_t count, double rate, Random& random) {
    std::vector<double> x(count, 0.0);
    const double mains = 50.0;
    for (int k = 1; k * mains <= 3000.0; ++k) {
        // Gives 1 for k = 1, 0.25 for k = 2 and 0.333 for k = 3. The loop ends at k = 60.
        const double amp = (k % 2 ? 1.0 : 0.5) / k;
        const double phase = 2.0 * std::numbers::pi * random.Uniform();
        const double w = 2.0 * std::numbers::pi * k * mains / rate;
        for (size_t i = 0; i < count; ++i)
            x[i] += amp * std::sin(w * static_cast<double>(i) + phase);
    }
    // The tones are brought to unit RMS before the floor is added, so that the factor of about
    // 0.0178 really lies 35 dB below them.
    NormaliseRms(x);
    const double floor = std::pow(10.0, -35.0 / 20.0);
    for (double& v : x) v += floor * random.Gauss();
    return x;
}

// Vinyl crackle: clicks at random times (about 25 a second), of sizes spread over 30 dB and
// lengths from one sample to 2 ms, each a decaying burst, over a light hiss that carries about
// a third of the power.
std::vector<double> Crackle(size_t count, double rate, Random& random) {
    std::vector<double> x(count);
    for (double& v : x) v = 0.01 * random.Gauss();
    // The chance that a click starts at a given sample, about 0.00057 at 44100 Hz.
    const double perSample = 25.0 / rate;
    const size_t longest = static_cast<size_t>(0.002 * rate);
    for (size_t i = 0; i < count; ++i) {
        if (random.Uniform() >= perSample) continue;
        // The exponent runs from 0 down to -1.5, so sizes lie between 1 and about 0.032, evenly
        // spread in dB.
        const double size = std::pow(10.0, -1.5 * random.Uniform());
        const double sign = random.Uniform() < 0.5 ? -1.0 : 1.0;
        // At 44100 Hz longest is 88, and since Uniform() stays below 1 the length is 1 to 88
        // samples.
        const size_t length =
            1 + static_cast<size_t>(random.Uniform() * static_cast<double>(longest));
        // A click near the end is cut off at the last sample. The outer loop still moves on by one
        // sample, so a new click can start inside an older one and add to it.
        for (size_t j = 0; j < length && i + j < count; ++j) {
            const double decay =
                std::exp(-4.0 * static_cast<double>(j) / static_cast<double>(length));
            // The first sample carries the click's sign; the rest ring as noise.
            x[i + j] += size * decay * (j == 0 ? sign : 0.5 * random.Gauss());
        }
    }
    return x;
}

// A sum, not a mean. Callers either compare spans of equal length, where the length cancels, or
// divide by it themselves as LevelDb does.
double FramePower(std::span<const double> x) {
    double sum = 0;
    for (double v : x) sum += v * v;
    return sum;
}

// 882 samples at 44100 Hz. The rate must be high enough for this to round to at least 1, because
// callers divide by it.
size_t SegmentFrame(double rate) { return static_cast<size_t>(std::lround(0.020 * rate)); }

void CheckAligned(std::span<const double> a, std::span<const double> b) {
    if (a.size() != b.size()) throw std::invalid_argument("signals of different lengths");
}

}  // namespace

// The match is exact and case-sensitive. On false, *kind keeps its old value.
bool ParseNoiseKind(const std::string& name, NoiseKind* kind) {
    static const std::pair<const char*, NoiseKind> names[] = {{"white", NoiseKind::White},
                                                              {"pink", NoiseKind::Pink},
                                                              {"brown", NoiseKind::Brown},
                                                              {"hum", NoiseKind::Hum},
                                                              {"crackle", NoiseKind::Crackle}};
    for (const auto& [n, k] : names)
        if (name == n) {
            *kind = k;
            return true;
        }
    return false;
}

std::vector<double> MakeNoise(NoiseKind kind, size_t count, double rate, uint64_t seed) {
    Random random(seed);
    std::vector<double> x;
    switch (kind) {
        case NoiseKind::White:
            x = White(count, random);
            break;
        case NoiseKind::Pink:
            x = Pink(count, random);
            break;
        case NoiseKind::Brown:
            x = Brown(count, rate, random);
            break;
        case NoiseKind::Hum:
            x = Hum(count, rate, random);
            break;
        case NoiseKind::Crackle:
            x = Crackle(count, rate, random);
            break;
    }
    // Needed for every kind: Hum has gained its noise floor since its own scaling, and the others
    // have no set level. The mix relies on RMS 1.
    NormaliseRms(x);
    return x;
}

std::vector<bool> ActiveFrames(std::span<const double> clean, size_t frame) {
    // Samples after the last whole frame are ignored, and a signal shorter than one frame gives an
    // empty result. frame must not be zero.
    const size_t frames = clean.size() / frame;
    std::vector<double> power(frames);
    double loudest = 0;
    for (size_t f = 0; f < frames; ++f) {
        power[f] = FramePower(clean.subspan(f * frame, frame));
        loudest = std::max(loudest, power[f]);
    }
    const double threshold = loudest * std::pow(10.0, -ActiveRangeDb / 10.0);
    std::vector<bool> active(frames);
    // In a silent signal the threshold is 0 and every frame would reach it, hence the test of
    // loudest.
    for (size_t f = 0; f < frames; ++f) active[f] = loudest > 0 && power[f] >= threshold;
    return active;
}

double NoiseGainForSnr(std::span<const double> speech, std::span<const double> noise, double rate,
                       double snrDb) {
    CheckAligned(speech, noise);
    const size_t frame = SegmentFrame(rate);
    const std::vector<bool> active = ActiveFrames(speech, frame);
    double ps = 0, pn = 0;
    for (size_t f = 0; f < active.size(); ++f) {
        if (!active[f]) continue;
        ps += FramePower(speech.subspan(f * frame, frame));
        // The noise is summed over the same frames as the speech, so noise that falls in pauses
        // does not affect the gain.
        pn += FramePower(noise.subspan(f * frame, frame));
    }
    if (ps <= 0 || pn <= 0) throw std::invalid_argument("no active speech or silent noise");
    // Solves ps / (g^2 * pn) = 10^(snrDb/10) for g. With ps = 4 and pn = 1, 0 dB gives 2 and 20 dB
    // gives 0.2.
    return std::sqrt(ps / pn * std::pow(10.0, -snrDb / 10.0));
}

double LevelDb(std::span<const double> x) {
    const double p = x.empty() ? 0.0 : FramePower(x) / static_cast<double>(x.size());
    // An RMS of 0.1 has power 0.01 and gives -20 dB. Zero power skips the logarithm, and very
    // faint signals stop at the same -200.
    return p > 0 ? std::max(-200.0, 10.0 * std::log10(p)) : -200.0;
}

double Snr(std::span<const double> clean, std::span<const double> out) {
    CheckAligned(clean, out);
    double ps = 0, pe = 0;
    for (size_t i = 0; i < clean.size(); ++i) {
        ps += clean[i] * clean[i];
        const double e = out[i] - clean[i];
        pe += e * e;
    }
    // Tested before the ratio is formed, so two silent signals also count as an exact copy.
    if (pe <= 0) return MaxSnrDb;
    // Only the top is capped. An output of 0.9 times the clean signal has an error of a tenth and
    // scores 20 dB.
    return std::min(MaxSnrDb, 10.0 * std::log10(ps / pe));
}

double SegmentalSnr(std::span<const double> clean, std::span<const double> out, double rate) {
    CheckAligned(clean, out);
    const size_t frame = SegmentFrame(rate);
    const size_t frames = clean.size() / frame;
    if (frames == 0) throw std::invalid_argument("shorter than one frame");
    double sum = 0;
    for (size_t f = 0; f < frames; ++f) {
        double ps = 0, pe = 0;
        for (size_t i = f * frame; i < (f + 1) * frame; ++i) {
            ps += clean[i] * clean[i];
            const double e = out[i] - clean[i];
            pe += e * e;
        }
        // An exact frame scores the top, a frame of silence against anything the bottom.
        double snr = pe <= 0 ? SegSnrMax : ps <= 0 ? SegSnrMin : 10.0 * std::log10(ps / pe);
        // Clamping each frame before averaging keeps a few extreme frames from ruling the mean:
        // one exact and one silent frame with error give (35 - 10) / 2 = 12.5.
        sum += std::clamp(snr, SegSnrMin, SegSnrMax);
    }
    return sum / static_cast<double>(frames);
}

double LogSpectralDistance(std::span<const double> clean, std::span<const double> out,
                           double rate) {
    CheckAligned(clean, out);
    const size_t n = LsdFrame, hop = n / 2;
    if (clean.size() < n) throw std::invalid_argument("shorter than one frame");
    // Counts whole frames only: 2048 samples give (2048 - 1024) / 512 + 1 = 3.
    const size_t frames = (clean.size() - n) / hop + 1;
    // Bin 232 at 44100 Hz. At low rates the limit lies above half the rate, and the last bin of
    // the spectrum is used.
    const size_t topBin = std::min(n / 2, static_cast<size_t>(LsdMaxHz * n / rate));

    std::vector<double> window(n);
    double windowSum = 0;
    for (size_t i = 0; i < n; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n);
        windowSum += window[i];
    }
    std::vector<double> in(n);
    std::vector<std::complex<double>> spectrum(n / 2 + 1);
    // The plan is tied to the storage of in and spectrum, so neither may be resized while it
    // exists. FFTW_ESTIMATE plans without running trial transforms.
    fftw_plan plan =
        fftw_plan_dft_r2c_1d(static_cast<int>(n), in.data(),
                             reinterpret_cast<fftw_complex*>(spectrum.data()), FFTW_ESTIMATE);
    // Bin powers of one frame, scaled so a full-scale sine's peak bin is 0.25.
    auto powers = [&](std::span<const double> x, size_t start, std::vector<double>& p) {
        for (size_t i = 0; i < n; ++i) in[i] = x[start + i] * window[i];
        fftw_execute(plan);
        for (size_t k = 0; k <= n / 2; ++k) p[k] = std::norm(spectrum[k]) / (windowSum * windowSum);
    };

    std::vector<double> cleanPower(frames);
    double loudest = 0;
    // A first pass over the clean signal, because the threshold depends on its loudest frame. It
    // works on windowed samples and needs no transform.
    for (size_t f = 0; f < frames; ++f) {
        double sum = 0;
        for (size_t i = 0; i < n; ++i) sum += std::pow(clean[f * hop + i] * window[i], 2);
        cleanPower[f] = sum;
        loudest = std::max(loudest, sum);
    }
    const double threshold = loudest * std::pow(10.0, -LsdRangeDb / 10.0);

    std::vector<double> pc(n / 2 + 1), po(n / 2 + 1);
    double total = 0;
    size_t counted = 0;
    for (size_t f = 0; f < frames; ++f) {
        if (loudest <= 0 || cleanPower[f] < threshold) continue;
        powers(clean, f * hop, pc);
        powers(out, f * hop, po);
        double sum = 0;
        // Starts at 1 to leave out the constant offset, so exactly topBin bins enter the mean
        // below.
        for (size_t k = 1; k <= topBin; ++k) {
            const double d =
                10.0 * std::log10(std::max(pc[k], LsdFloor) / std::max(po[k], LsdFloor));
            sum += d * d;
        }
        total += std::sqrt(sum / static_cast<double>(topBin));
        ++counted;
    }
    // Destroyed before the check below, which may throw, so the plan is freed on that path too.
    fftw_destroy_plan(plan);
    // The loudest frame always reaches its own threshold, so a count of zero means the clean
    // signal is silent in all frames.
    if (counted == 0) throw std::invalid_argument("no frame of the clean signal has any power");
    return total / static_cast<double>(counted);
}

std::vector<double> MixBack(std::span<const double> in, std::span<const double> filtered,
                            double db) {
    CheckAligned(in, filtered);
    // At 0 dB f is 1 and the input comes back unchanged. At 20 dB f is 0.1, so a part the filter
    // removed entirely remains at a tenth of its amplitude.
    const double f = std::pow(10.0, -db / 20.0);
    std::vector<double> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) out[i] = f * in[i] + (1.0 - f) * filtered[i];
    return out;
}

Measures Measure(std::span<const double> clean, std::span<const double> noisy,
                 std::span<const double> out, double rate, size_t leadIn, size_t attenuationStart,
                 size_t attenuationEnd) {
    CheckAligned(clean, noisy);
    CheckAligned(clean, out);
    // Rejects an empty or reversed range as well, which would otherwise make the unsigned span
    // below zero or wrap around.
    if (leadIn > clean.size() || attenuationStart >= attenuationEnd || attenuationEnd > leadIn)
        throw std::invalid_argument("lead-in outside the signal");
    Measures m;
    // What follows the lead-in must hold at least one 1024-sample frame, or LogSpectralDistance
    // throws.
    const auto c = clean.subspan(leadIn), o = out.subspan(leadIn);
    m.snr = Snr(c, o);
    m.segSnr = SegmentalSnr(c, o, rate);
    m.lsd = LogSpectralDistance(c, o, rate);
    const size_t span = attenuationEnd - attenuationStart;
    // Positive when the output is quieter: a noisy level of -30 dB and a cleaned one of -50 dB
    // give 20.
    m.leadInAttenuation = LevelDb(noisy.subspan(attenuationStart, span)) -
                          LevelDb(out.subspan(attenuationStart, span));
    return m;
}

}  // namespace quality
