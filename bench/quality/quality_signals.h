// Signals and measures of the quality harness (bench/quality/run.sh): the noises of the
// corpus, mixing speech into noise at a given SNR, and the measures of a cleaned file
// against the clean voice. Mono, double precision; no files here (quality_tool.cpp reads
// and writes them).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quality {

// Noises of the corpus. Each is deterministic for a given seed, with unit power (RMS 1)
// before the mix scales it.
enum class NoiseKind { White, Pink, Brown, Hum, Crackle };

// "white", "pink", "brown", "hum", "crackle"; false for anything else.
bool ParseNoiseKind(const std::string& name, NoiseKind* kind);

std::vector<double> MakeNoise(NoiseKind kind, size_t count, double rate, uint64_t seed);

// Frames of the clean voice that count as speech for the SNR of the mix: 20 ms frames
// whose power lies within ActiveRangeDb of the loudest one.
constexpr double ActiveRangeDb = 30.0;
std::vector<bool> ActiveFrames(std::span<const double> clean, size_t frame);

// The factor for `noise` that gives speech-over-noise power `snrDb` over the frames where
// the speech is active. speech and noise are aligned and of one length.
double NoiseGainForSnr(std::span<const double> speech, std::span<const double> noise, double rate,
                       double snrDb);

// Power of a signal in dB relative to a full-scale square wave (RMS 1); -200 for silence.
double LevelDb(std::span<const double> x);

// Global SNR of `out` against `clean`: clean power over error power, in dB. Capped at
// MaxSnrDb, which an exact copy reaches.
constexpr double MaxSnrDb = 200.0;
double Snr(std::span<const double> clean, std::span<const double> out);

// Segmental SNR: the mean over ~20 ms frames (no overlap) of each frame's SNR clamped to
// [SegSnrMin, SegSnrMax] dB.
constexpr double SegSnrMin = -10.0;
constexpr double SegSnrMax = 35.0;
double SegmentalSnr(std::span<const double> clean, std::span<const double> out, double rate);

// Log-spectral distance in dB: 1024-sample Hann frames with half overlap, bins up to
// LsdMaxHz, the RMS over bins of the difference of the two power spectra in dB, averaged
// over the frames whose clean power lies within LsdRangeDb of the loudest clean frame.
// Bin powers are floored at LsdFloor (relative to a full-scale sine's 0.25) so that an
// empty bin counts as -100 dB rather than minus infinity.
constexpr size_t LsdFrame = 1024;
constexpr double LsdMaxHz = 10000.0;
constexpr double LsdRangeDb = 40.0;
constexpr double LsdFloor = 1e-10;
double LogSpectralDistance(std::span<const double> clean, std::span<const double> out, double rate);

// The host's reduction limit: every bin keeps a gain of at least f = 10^(-db/20), which for
// a filter without delay is out = f * in + (1 - f) * filtered.
std::vector<double> MixBack(std::span<const double> in, std::span<const double> filtered,
                            double db);

struct Measures {
    double snr = 0;
    double segSnr = 0;
    double lsd = 0;
    double leadInAttenuation = 0;  // dB, level of the noisy lead-in over the cleaned one
};

// All measures of one cleaned file. The signals are aligned and of one length; the first
// `leadIn` samples hold noise only. SNR, segmental SNR and LSD are taken after the lead-in;
// the attenuation over [attenuationStart, attenuationEnd), which lies in the lead-in.
Measures Measure(std::span<const double> clean, std::span<const double> noisy,
                 std::span<const double> out, double rate, size_t leadIn, size_t attenuationStart,
                 size_t attenuationEnd);

}  // namespace quality
