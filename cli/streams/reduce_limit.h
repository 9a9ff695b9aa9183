// The reduction limit (--reduce-max DB) on the command line's streams; the formula is
// control/reduction_limit.h.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/filter_options.h"
#include "control/reduction_limit.h"
#include "streams/watch.h"

// The limit in force: --reduce-max, else the preset's; none without either.
std::optional<double> ReductionLimitDb(const FilterOptions& options);

// Mixes one stream's input back into its output. The input side and the output side may
// be fed by different threads; the values between them wait in a ring that grows to the
// most the filter holds back (a block and its tail) and then stays.
class ReductionMixer {
public:
    // `keepNoise`: the output is the part the rule removes, in - filtered; the limited
    // run removes (1 - f) times that, so that is what comes out.
    ReductionMixer(const StreamFormat& format, double floor, bool keepNoise);

    void AddInput(const void* values, int64_t frames);
    // Mixes `count` bytes (whole values) of the filter's output with the input values at
    // the same positions into `out`, which does not overlap `filtered`.
    void Mix(uint8_t* out, const uint8_t* filtered, size_t count);

    // A consumer that mixes what it is given, then hands it to `inner`.
    std::unique_ptr<SampleConsumer> MixInto(SampleConsumer* inner);

private:
    void Push(const uint8_t* bytes, size_t count);
    // `count` values of `filtered` mixed with as many inputs into `out`.
    void MixRun(uint8_t* __restrict out, const uint8_t* __restrict filtered,
                const uint8_t* __restrict in, size_t count) const;

    StreamFormat m_format;
    size_t m_width;
    ReductionWeights m_weights;
    std::mutex m_lock;
    std::vector<uint8_t> m_ring;
    size_t m_head = 0, m_size = 0;
};

// Mixers for every stream of one run.
class ReductionLimit {
public:
    ReductionLimit(double floor, bool keepNoise) : m_floor(floor), m_keepNoise(keepNoise) {}
    StreamJob Watch(const StreamJob& job);

private:
    double m_floor;
    bool m_keepNoise;
    std::vector<std::unique_ptr<ReductionMixer>> m_mixers;
    ::Watch m_taps;
};
