// The file side of the quality harness (bench/quality/run.sh):
//   quality_tool mix SPEECH NOISE SNR LEAD NOISY CLEAN [SEED]
//       puts the speech (mono) after LEAD seconds of the noise (white, pink, brown, hum or
//       crackle) at SNR dB over the frames where the speech is active; writes the mix as
//       16-bit WAV and the clean voice, padded alike, as float WAV.
//   quality_tool level FILE START END
//       the level of [START, END) seconds of FILE in dB against full scale (RMS 1).
//   quality_tool lag CLEAN OUT LEAD
//       the shift of OUT against CLEAN, in samples, that matches the voice best.
//   quality_tool measure CLEAN NOISY OUT LEAD FROM TO [--shift N] [--mix-back DB]
//       prints "SNR SEGSNR LSD ATTENUATION": the first three after LEAD seconds, the
//       attenuation of the noisy file's level over [FROM, TO) seconds, within the lead-in. --shift
//       takes a program's fixed delay of N samples off OUT; an OUT up to 4096 samples short is
//       measured over its own length. With --mix-back, OUT is then mixed with NOISY as a
//       reduction limit of DB would do.
#include "quality_signals.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Audio {
    std::vector<double> samples;
    double rate = 0;
};

Audio ReadMono(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    if (info.channels != 1) {
        sf_close(file);
        throw std::runtime_error(path + ": not mono");
    }
    Audio a;
    a.rate = info.samplerate;
    a.samples.resize(static_cast<size_t>(info.frames));
    const sf_count_t got = sf_readf_double(file, a.samples.data(), info.frames);
    sf_close(file);
    if (got != info.frames) throw std::runtime_error(path + ": short read");
    return a;
}

void Write(const std::string& path, const std::vector<double>& x, double rate, int format) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    // Integer output is rounded, not truncated, and never wraps.
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const auto n = static_cast<sf_count_t>(x.size());
    const sf_count_t put = sf_writef_double(file, x.data(), n);
    sf_close(file);
    if (put != n) throw std::runtime_error(path + ": short write");
}

double Number(const char* text) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end) throw std::runtime_error(std::string("not a number: ") + text);
    return v;
}

size_t Samples(double seconds, double rate) {
    if (seconds < 0) throw std::runtime_error("negative time");
    return static_cast<size_t>(std::lround(seconds * rate));
}

// The speech's active level in the mix, well below full scale so that even the 0 dB mixes
// of the peaky noises rarely need the scaling below.
constexpr double SpeechLevelDb = -26.0;

int Mix(int argc, char** argv) {
    if (argc < 8 || argc > 9)
        throw std::runtime_error("mix SPEECH NOISE SNR LEAD NOISY CLEAN [SEED]");
    const Audio speech = ReadMono(argv[2]);
    quality::NoiseKind kind;
    if (!quality::ParseNoiseKind(argv[3], &kind)) throw std::runtime_error("unknown noise");
    const double snr = Number(argv[4]);
    const size_t lead = Samples(Number(argv[5]), speech.rate);
    const uint64_t seed = argc == 9 ? static_cast<uint64_t>(Number(argv[8])) : 1;

    const size_t total = lead + speech.samples.size();
    std::vector<double> clean(total, 0.0);
    {
        // Speech at its set level over its active frames.
        const size_t frame = static_cast<size_t>(std::lround(0.020 * speech.rate));
        const auto active = quality::ActiveFrames(speech.samples, frame);
        double p = 0;
        size_t n = 0;
        for (size_t f = 0; f < active.size(); ++f)
            if (active[f])
                for (size_t i = f * frame; i < (f + 1) * frame; ++i, ++n)
                    p += speech.samples[i] * speech.samples[i];
        if (n == 0) throw std::runtime_error("no speech in the speech file");
        const double g =
            std::pow(10.0, SpeechLevelDb / 20.0) / std::sqrt(p / static_cast<double>(n));
        for (size_t i = 0; i < speech.samples.size(); ++i) clean[lead + i] = g * speech.samples[i];
    }
    const std::vector<double> noise = quality::MakeNoise(kind, total, speech.rate, seed);
    const double gain = quality::NoiseGainForSnr(std::span(clean).subspan(lead),
                                                 std::span(noise).subspan(lead), speech.rate, snr);
    std::vector<double> noisy(total);
    double peak = 0;
    for (size_t i = 0; i < total; ++i) {
        noisy[i] = clean[i] + gain * noise[i];
        peak = std::max(peak, std::abs(noisy[i]));
    }
    // Both files scaled alike when the mix would clip.
    if (peak > 0.95) {
        const double g = 0.95 / peak;
        for (size_t i = 0; i < total; ++i) {
            noisy[i] *= g;
            clean[i] *= g;
        }
    }
    Write(argv[6], noisy, speech.rate, SF_FORMAT_PCM_16);
    Write(argv[7], clean, speech.rate, SF_FORMAT_FLOAT);
    return 0;
}

int Level(int argc, char** argv) {
    if (argc != 5) throw std::runtime_error("level FILE START END");
    const Audio a = ReadMono(argv[2]);
    const size_t from = Samples(Number(argv[3]), a.rate), to = Samples(Number(argv[4]), a.rate);
    if (from >= to || to > a.samples.size()) throw std::runtime_error("passage outside the file");
    std::printf("%.2f\n", quality::LevelDb(std::span(a.samples).subspan(from, to - from)));
    return 0;
}

// The shift of OUT against CLEAN (positive: OUT late) that best matches 2 s of the voice
// after LEAD seconds, searched over +-MaxLag samples: a check that a program keeps time.
int Lag(int argc, char** argv) {
    if (argc != 5) throw std::runtime_error("lag CLEAN OUT LEAD");
    const Audio clean = ReadMono(argv[2]), out = ReadMono(argv[3]);
    constexpr long MaxLag = 4096;
    const auto from = static_cast<long>(Samples(Number(argv[4]), clean.rate));
    const auto span = static_cast<long>(2.0 * clean.rate);
    const auto cn = static_cast<long>(clean.samples.size()),
               on = static_cast<long>(out.samples.size());
    if (from + span > cn || from + span + MaxLag > on) throw std::runtime_error("files too short");
    long best = 0;
    double bestSum = -1e300;
    for (long lag = -MaxLag; lag <= MaxLag; ++lag) {
        double sum = 0;
        for (long i = from; i < from + span; ++i)
            sum +=
                clean.samples[static_cast<size_t>(i)] * out.samples[static_cast<size_t>(i + lag)];
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    std::printf("%ld\n", best);
    return 0;
}

int MeasureFiles(int argc, char** argv) {
    if (argc < 7)
        throw std::runtime_error("measure CLEAN NOISY OUT LEAD FROM [--shift N] [--mix-back DB]");
    const Audio clean = ReadMono(argv[2]), noisy = ReadMono(argv[3]);
    Audio out = ReadMono(argv[4]);
    if (clean.rate != noisy.rate || clean.rate != out.rate)
        throw std::runtime_error("files at different rates");
    if (clean.samples.size() != noisy.samples.size())
        throw std::runtime_error("clean and noisy files of different lengths");
    double mixBack = -1;
    size_t shift = 0;
    for (int i = 8; i < argc; i += 2) {
        const std::string option = argv[i];
        if (i + 1 >= argc) throw std::runtime_error(option + " needs a value");
        if (option == "--mix-back")
            mixBack = Number(argv[i + 1]);
        else if (option == "--shift")
            shift = Samples(Number(argv[i + 1]), 1.0);
        else
            throw std::runtime_error("unknown option " + option);
    }
    // A program that delays its output by a fixed time is measured on time; one that drops
    // the end of the file is measured over what it wrote. Anything else is a fault.
    std::vector<double> o(
        out.samples.begin() + static_cast<long>(std::min(shift, out.samples.size())),
        out.samples.end());
    const size_t n = o.size();
    if (n > clean.samples.size() || clean.samples.size() - n > 4096)
        throw std::runtime_error(std::string(argv[4]) +
                                 ": length differs from the input's by more than the allowance");
    std::vector<double> c(clean.samples.begin(), clean.samples.begin() + static_cast<long>(n));
    std::vector<double> in(noisy.samples.begin(), noisy.samples.begin() + static_cast<long>(n));
    if (mixBack >= 0) o = quality::MixBack(in, o, mixBack);
    const auto m = quality::Measure(c, in, o, clean.rate, Samples(Number(argv[5]), clean.rate),
                                    Samples(Number(argv[6]), clean.rate),
                                    Samples(Number(argv[7]), clean.rate));
    std::printf("%.3f %.3f %.3f %.3f\n", m.snr, m.segSnr, m.lsd, m.leadInAttenuation);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::string command = argc > 1 ? argv[1] : "";
        if (command == "mix") return Mix(argc, argv);
        if (command == "level") return Level(argc, argv);
        if (command == "lag") return Lag(argc, argv);
        if (command == "measure") return MeasureFiles(argc, argv);
        throw std::runtime_error("usage: quality_tool mix|level|measure ...");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quality_tool: %s\n", e.what());
        return 1;
    }
}
