// The frame engine's own time over a 16-bit mono WAV, as a clean with the default preset
// runs it (frames of 4096 at 75 %, rule 1, the engine's analysis thread where the machine
// has a second processor): the floor that bench/sox_compare.sh sets the whole clean
// against. The samples are read and converted first; only the blocks are timed.
//   engine_time FILE.wav PRINT.dat   prints "engine S" (seconds)
#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "control/settings.h"
#include "print/noise_print.h"
#include "signal/block_geometry.h"
#include "signal/frames.h"
#include "signal/sample_convert.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: engine_time FILE.wav PRINT.dat\n");
        return 1;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(argv[1], SFM_READ, &info);
    if (!file || info.channels != 1) {
        std::fprintf(stderr, "engine_time: %s is not a mono sound file\n", argv[1]);
        return 1;
    }
    std::vector<int16_t> samples(static_cast<size_t>(info.frames));
    samples.resize(static_cast<size_t>(sf_readf_short(file, samples.data(), info.frames)));
    sf_close(file);
    std::stringstream text;
    text << std::ifstream(argv[2]).rdbuf();
    NoisePrint print;
    if (!print.Parse(text.str())) {
        std::fprintf(stderr, "engine_time: %s is not a noise print\n", argv[2]);
        return 1;
    }

    constexpr int FrameSize = 4096;
    const OverlapGeometry o = OverlapToGeometry(75, FrameSize);
    BlockGeometry g;
    if (ComputeBlockGeometry(FrameSize, o.hop, o.overlapCount, 2, &g) != S_OK) return 1;
    FrameEngine engine;
    if (engine.Configure(g, false, print.scaledSpectrum.data(), nullptr) != S_OK) return 1;
    BlockParameters parameters;
    parameters.rule = 1;
    std::vector<float> values(samples.size() + static_cast<size_t>(g.nBlock + g.nTail));
    Pcm16ToFloat(samples.data(), values.data(), samples.size());

    // Block after block as the streaming core hands them over: nBlock new values, the
    // tail shared with the next.
    const auto started = std::chrono::steady_clock::now();
    const size_t length = engine.WorkLength();
    for (size_t at = 0; at < samples.size(); at += static_cast<size_t>(g.nBlock)) {
        std::copy(values.begin() + static_cast<ptrdiff_t>(at),
                  values.begin() + static_cast<ptrdiff_t>(at + length), engine.Work());
        engine.ProcessBlock(parameters, print, at == 0);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("engine %.4f\n", seconds);
    return 0;
}
