// The Linux side of bench/windows_speed.sh: the filter's processor time per second of audio
// on the thread that drives it, for the same audio and settings as the Windows module gets
// in its graph.
//
//   windows_speed_linux write FILE SECONDS         the audio as a 16-bit mono WAV at 44100 Hz
//   windows_speed_linux RULE SECONDS RUNS BYTES    median seconds of CPU per audio second,
//                                                  fed in samples of BYTES bytes
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "host/vidivo.h"
#include "thread_clock.h"

namespace {

constexpr int Rate = 44100;

void Put(std::vector<uint8_t>* out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool WriteWav(const char* path, const std::vector<int16_t>& audio) {
    const uint32_t data = static_cast<uint32_t>(audio.size() * 2);
    std::vector<uint8_t> file;
    for (char c : std::string("RIFF")) file.push_back(static_cast<uint8_t>(c));
    Put(&file, 36 + data, 4);
    for (char c : std::string("WAVEfmt ")) file.push_back(static_cast<uint8_t>(c));
    Put(&file, 16, 4);
    Put(&file, 1, 2);  // PCM
    Put(&file, 1, 2);  // mono
    Put(&file, Rate, 4);
    Put(&file, Rate * 2, 4);
    Put(&file, 2, 2);
    Put(&file, 16, 2);
    for (char c : std::string("data")) file.push_back(static_cast<uint8_t>(c));
    Put(&file, data, 4);
    const size_t header = file.size();
    file.resize(header + data);
    std::memcpy(file.data() + header, audio.data(), data);
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "write") == 0) {
        const auto audio = BenchAudio(static_cast<size_t>(std::atof(argv[3]) * Rate));
        return WriteWav(argv[2], audio) ? 0 : 1;
    }
    if (argc != 5) {
        std::fprintf(stderr,
                     "usage: windows_speed_linux write FILE SECONDS\n"
                     "       windows_speed_linux RULE SECONDS RUNS BYTES\n");
        return 2;
    }
    const int rule = std::atoi(argv[1]);
    const double seconds = std::atof(argv[2]);
    const int runs = std::max(1, std::atoi(argv[3]));
    const LONG bytes = std::max(2, std::atoi(argv[4]) / 2 * 2);
    const auto audio = BenchAudio(static_cast<size_t>(seconds * Rate));
    const auto* data = reinterpret_cast<const BYTE*>(audio.data());
    const size_t total = audio.size() * 2;

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        // A new stream each run, as each graph run is on the other side.
        FilterPath path;
        if (!path.Ok() || FAILED(path.Filter()->SetRule(static_cast<int8_t>(rule)))) return 1;
        const double start = ThreadSeconds();
        for (size_t at = 0; at < total; at += static_cast<size_t>(bytes))
            path.Send(data + at, static_cast<LONG>(std::min<size_t>(bytes, total - at)));
        times.push_back(ThreadSeconds() - start);
    }
    std::sort(times.begin(), times.end());
    std::printf("%.6f\n", times[times.size() / 2] / seconds);
    return 0;
}
