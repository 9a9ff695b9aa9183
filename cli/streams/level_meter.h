// How much a run removed: the input's and the output's power per block of audio,
// measured as the samples pass, and the difference in decibels over the whole file and
// over its quietest tenth (where the noise is heard).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "streams/watch.h"

struct LevelChange {
    // Output level below the input level, dB (positive: something was removed); nullopt
    // when the input was digital silence. Infinite when the output is silent.
    std::optional<double> wholeDb;
    std::optional<double> quietestTenthDb;
};

// The sums of squares of one stream's input and output values per block. The input side
// and the output side are each fed by one thread.
class LevelMeter {
public:
    // Blocks of `blockFrames` frames (all channels of a frame count into its block).
    LevelMeter(const StreamFormat& format, int64_t blockFrames);

    void AddInput(const void* values, int64_t frames);
    void AddOutput(const uint8_t* bytes, size_t count);

    // Adds another stream of the same file (one channel in split mode) block for block.
    void Merge(const LevelMeter& other);
    LevelChange Change() const;

private:
    struct Side {
        std::vector<double> blocks;    // sum of squares per block
        int64_t values = 0;            // values seen so far
        std::vector<uint8_t> partial;  // bytes of a value cut between two deliveries
    };
    void Add(Side& side, const uint8_t* bytes, size_t count);
    void AddValues(Side& side, const uint8_t* bytes, size_t count);
    double SumOfSquares(const uint8_t* bytes, size_t count) const;

    StreamFormat m_format;
    int64_t m_blockValues;
    Side m_in, m_out;
};

// Blocks of a tenth of a second: short enough that the quiet passages between words count
// on their own, long enough to hold several frames of the filter.
inline int64_t LevelBlockFrames(int rate) { return rate > 10 ? rate / 10 : 1; }

// Meters for every stream of one file: a job's producer and consumer watched, the levels
// of all its streams (the channels in split mode) taken together.
class LevelWatch {
public:
    explicit LevelWatch(int rate) : m_blockFrames(LevelBlockFrames(rate)) {}
    StreamJob Watch(const StreamJob& job);
    LevelChange Change() const;

private:
    int64_t m_blockFrames;
    std::vector<std::unique_ptr<LevelMeter>> m_meters;
    ::Watch m_taps;
};
