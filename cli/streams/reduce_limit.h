// The reduction limit (--reduce-max DB): no frequency bin is lowered by more than DB.
//
// The filter keeps every bin's phase and delivers each output value at its input's own
// position (no delay), so a bin's output is its gain g times its input. Mixing the input
// back, out = f * in + (1 - f) * filtered with f = 10^(-DB/20), gives every bin the gain
// f + (1 - f) * g, which lies between f and 1: an exact floor under the rule's gain,
// applied to the samples between the filter and the writer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/filter_options.h"
#include "streams/watch.h"

// The limit in force: --reduce-max, else the preset's; none without either.
std::optional<double> ReductionLimitDb(const FilterOptions& options);

// 10^(-db/20): the least gain the limit leaves a bin.
double ReductionFloor(double db);

// Mixes one stream's input back into its output. The input side and the output side may
// be fed by different threads; the values between them wait in a ring that grows to the
// most the filter holds back (a block and its tail) and then stays.
class ReductionMixer {
public:
    // `keepNoise`: the output is the part the rule removes, in - filtered; the limited
    // run removes (1 - f) times that, so that is what comes out.
    ReductionMixer(const StreamFormat& format, double floor, bool keepNoise);

    void AddInput(const void* values, int64_t frames);
    // Mixes `count` output bytes (whole values) in place with the input values at the
    // same positions.
    void Mix(uint8_t* bytes, size_t count);

    // A consumer that mixes what it is given, then hands it to `inner`.
    std::unique_ptr<SampleConsumer> MixInto(SampleConsumer* inner);

private:
    void Push(const uint8_t* bytes, size_t count);
    // `count` values of `out` mixed with as many inputs, both runs of whole values.
    void MixRun(uint8_t* out, const uint8_t* in, size_t count) const;

    StreamFormat m_format;
    size_t m_width;
    float m_in, m_out;  // weights of the input and of the filter's output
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
