// Judging a capture's passage by how steady its level is.
#include "app/capture_check.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "files/audio_reader.h"

std::vector<double> BlockLevels(const std::string& path, double* blockSeconds) {
    AudioReader reader(path);
    const AudioInfo& info = reader.Info();
    // Whole frames, at least one: 11025 Hz gives 1102, slightly under a tenth of a second. Callers
    // must therefore convert times with *blockSeconds, not with 0.1.
    const int64_t block = std::max<int64_t>(1, info.rate / 10);
    *blockSeconds = static_cast<double>(block) / info.rate;
    const auto width = static_cast<size_t>(info.channels);
    const bool pcm16 = info.kind == SampleKind::Pcm16;
    std::vector<uint8_t> bytes(static_cast<size_t>(block) * width * (pcm16 ? 2 : 4));
    std::vector<double> levels;
    for (;;) {
        const int64_t got = reader.Read(bytes.data(), block);
        if (got <= 0) break;
        double sum = 0;
        const size_t values = static_cast<size_t>(got) * width;
        for (size_t i = 0; i < values; ++i) {
            double v = 0;
            if (pcm16) {
                int16_t s = 0;
                std::memcpy(&s, bytes.data() + 2 * i, 2);
                v = s / 32768.0;
            } else {
                float f = 0;
                std::memcpy(&f, bytes.data() + 4 * i, 4);
                // A single NaN or infinity would spoil the sum of its block, so such samples count
                // as silence.
                v = std::isfinite(f) ? f : 0.0;
            }
            sum += v * v;
        }
        // The added 1e-20 keeps the logarithm finite: digital silence reads -200 dB. Dividing by
        // the values actually read keeps a short last block comparable.
        levels.push_back(10 * std::log10(sum / static_cast<double>(values) + 1e-20));
        if (got < block) break;
    }
    return levels;
}

double LevelSpread(const std::vector<double>& levels, size_t from, size_t to) {
    to = std::min(to, levels.size());
    // Tested after `to` is clamped, so a range that starts beyond the last level also returns 0.
    if (to < from + 2) return 0;
    std::vector<double> part(levels.begin() + static_cast<long>(from),
                             levels.begin() + static_cast<long>(to));
    std::sort(part.begin(), part.end());
    auto at = [&](double q) {
        // Nearest rank: of 10 sorted levels, 0.9 picks index 8 and 0.1 picks index 1, so one
        // outlier at either end is ignored.
        return part[static_cast<size_t>(q * static_cast<double>(part.size() - 1) + 0.5)];
    };
    return at(0.9) - at(0.1);
}

Steadiness JudgePassage(const std::string& path, double fromSeconds, double toSeconds,
                        double stretchSeconds) {
    double blockSeconds = 0.1;
    const std::vector<double> levels = BlockLevels(path, &blockSeconds);
    auto blockAt = [&](double seconds) {
        // The small addition offsets division error: 0.3 / 0.1 comes out just below 3 and would
        // floor to 2.
        return static_cast<size_t>(std::max(0.0, std::floor(seconds / blockSeconds + 1e-9)));
    };
    Steadiness s;
    // `end` is at least one past `first`, so the unsigned difference below cannot wrap.
    const size_t first = blockAt(fromSeconds), end = std::max(first + 1, blockAt(toSeconds));
    s.spreadDb = LevelSpread(levels, first, end);
    // Stretches of the length sought, a block apart: the quietest whose level holds.
    const size_t length = std::max<size_t>(2, std::min(end - first, blockAt(stretchSeconds)));
    double best = 0;
    // A file with fewer levels than `length` never enters the loop, and `quietest` stays empty.
    for (size_t at = 0; at + length <= levels.size(); ++at) {
        if (LevelSpread(levels, at, at + length) > SteadySpreadDb) continue;
        double mean = 0;
        for (size_t i = at; i < at + length; ++i) mean += levels[i];
        mean /= static_cast<double>(length);
        // The strict comparison keeps the earliest of equally quiet stretches.
        if (!s.quietest || mean < best) {
            best = mean;
            s.quietest = {static_cast<double>(at) * blockSeconds,
                          static_cast<double>(at + length) * blockSeconds};
        }
    }
    return s;
}
