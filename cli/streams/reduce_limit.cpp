// The reduction limit: the input mixed back under the filter's output.
#include "streams/reduce_limit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/presets.h"

namespace {

class MixerConsumer : public SampleConsumer {
public:
    MixerConsumer(SampleConsumer* inner, ReductionMixer* mixer, size_t width)
        : m_inner(inner), m_mixer(mixer), m_width(width) {}
    bool Consume(const uint8_t* bytes, size_t count) override {
        bool stored = true;
        // A value cut between two deliveries waits for its last bytes, then goes on alone.
        if (m_pending > 0) {
            const size_t take = std::min(count, m_width - m_pending);
            std::memcpy(m_cut + m_pending, bytes, take);
            m_pending += take;
            bytes += take;
            count -= take;
            if (m_pending < m_width) return true;
            uint8_t mixed[sizeof m_cut];
            m_mixer->Mix(mixed, m_cut, m_width);
            m_pending = 0;
            stored = m_inner->Consume(mixed, m_width);
        }
        // The mix is written where the next stage keeps its bytes (the writer's queue), so
        // that making it is the only pass over them here.
        const size_t whole = count - count % m_width;
        if (whole > 0) {
            uint8_t* out = m_inner->Space(whole);
            if (!out) {
                if (m_out.size() < whole) m_out.resize(whole);  // grows to the largest once
                out = m_out.data();
            }
            m_mixer->Mix(out, bytes, whole);
            stored = m_inner->Consume(out, whole) && stored;
        }
        m_pending = count - whole;
        std::memcpy(m_cut, bytes + whole, m_pending);
        return stored;
    }

private:
    SampleConsumer* m_inner;
    ReductionMixer* m_mixer;
    size_t m_width;
    std::vector<uint8_t> m_out;
    uint8_t m_cut[4] = {};  // the start of a value cut between two deliveries
    size_t m_pending = 0;   // its bytes so far
};

}  // namespace

std::optional<double> ReductionLimitDb(const FilterOptions& options) {
    if (options.reduceOff) return std::nullopt;
    if (options.reduceMaxDb) return options.reduceMaxDb;
    if (options.preset) return options.preset->reduceMaxDb;
    return std::nullopt;
}

ReductionMixer::ReductionMixer(const StreamFormat& format, double floor, bool keepNoise)
    : m_format(format),
      m_width(static_cast<size_t>(format.BytesPerValue())),
      m_weights(ReductionWeightsFor(floor, keepNoise)) {}

void ReductionMixer::AddInput(const void* values, int64_t frames) {
    Push(static_cast<const uint8_t*>(values),
         static_cast<size_t>(frames) * static_cast<size_t>(m_format.BytesPerFrame()));
}

void ReductionMixer::Push(const uint8_t* bytes, size_t count) {
    if (count == 0) return;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_size + count > m_ring.size()) {
        // Unroll into a larger ring: happens while the filter's first blocks fill, then no more.
        std::vector<uint8_t> bigger(std::max(m_ring.size() * 2, m_size + count));
        if (m_size > 0) {
            const size_t first = std::min(m_size, m_ring.size() - m_head);
            std::memcpy(bigger.data(), m_ring.data() + m_head, first);
            if (m_size > first) std::memcpy(bigger.data() + first, m_ring.data(), m_size - first);
        }
        m_ring.swap(bigger);
        m_head = 0;
    }
    size_t tail = (m_head + m_size) % m_ring.size();
    const size_t first = std::min(count, m_ring.size() - tail);
    std::memcpy(m_ring.data() + tail, bytes, first);
    if (count > first) std::memcpy(m_ring.data(), bytes + first, count - first);
    m_size += count;
}

void ReductionMixer::MixRun(uint8_t* __restrict out, const uint8_t* __restrict filtered,
                            const uint8_t* __restrict in, size_t count) const {
    // Values are loaded and stored through memcpy (the bytes have no alignment); over
    // pointers that do not overlap the loops are vectorised.
    if (m_format.kind == SampleKind::Pcm16) {
        // Rounded to the nearest, ties to even, by adding and taking away 1.5 * 2^23 (exact
        // here: the weights sum to 1, so a mix lies within the 16-bit range, give or take
        // its rounding), then clamped as integers, which gives what clamping first would,
        // in a loop without branches that is vectorised.
        constexpr float Round = 12582912.0f;
        const float wIn = m_weights.in, wOut = m_weights.out;
        for (size_t i = 0; i < count; ++i) {
            int16_t x, y;
            std::memcpy(&x, in + 2 * i, sizeof x);
            std::memcpy(&y, filtered + 2 * i, sizeof y);
            const float mixed = wIn * static_cast<float>(x) + wOut * static_cast<float>(y);
            int32_t rounded = static_cast<int32_t>((mixed + Round) - Round);
            rounded = std::min(std::max(rounded, int32_t{-32768}), int32_t{32767});
            const auto value = static_cast<int16_t>(rounded);
            std::memcpy(out + 2 * i, &value, sizeof value);
        }
    } else {
        // MixReduced's arithmetic, with its test for a value that is not finite made a
        // select the loop vectorises.
        const float wIn = m_weights.in, wOut = m_weights.out;
        for (size_t i = 0; i < count; ++i) {
            float x, y;
            std::memcpy(&x, in + 4 * i, sizeof x);
            std::memcpy(&y, filtered + 4 * i, sizeof y);
            x = std::fabs(x) <= std::numeric_limits<float>::max() ? x : 0.0f;
            const float value = wIn * x + wOut * y;
            std::memcpy(out + 4 * i, &value, sizeof value);
        }
    }
}

void ReductionMixer::Mix(uint8_t* out, const uint8_t* filtered, size_t count) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Every input value was pushed before the filter could return it; an output without
    // one would mean the filter made up values, and is handed on as it is. The ring's size
    // and every count pushed are whole frames, so no value wraps around its end.
    count -= count % m_width;
    size_t at = 0;
    while (at < count && m_size >= m_width) {
        size_t run = std::min({count - at, m_size, m_ring.size() - m_head});
        run -= run % m_width;
        MixRun(out + at, filtered + at, m_ring.data() + m_head, run / m_width);
        m_head = (m_head + run) % m_ring.size();
        m_size -= run;
        at += run;
    }
    if (at < count) std::memcpy(out + at, filtered + at, count - at);
}

std::unique_ptr<SampleConsumer> ReductionMixer::MixInto(SampleConsumer* inner) {
    return std::make_unique<MixerConsumer>(inner, this, m_width);
}

StreamJob ReductionLimit::Watch(const StreamJob& job) {
    m_mixers.push_back(std::make_unique<ReductionMixer>(job.format, m_floor, m_keepNoise));
    ReductionMixer* mixer = m_mixers.back().get();
    return m_taps.Tap(
        job, [mixer](const void* values, int64_t frames) { mixer->AddInput(values, frames); },
        mixer->MixInto(job.consumer));
}
