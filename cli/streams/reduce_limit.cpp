// The reduction limit: the input mixed back under the filter's output.
#include "streams/reduce_limit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/presets.h"

namespace {

class MixerConsumer : public SampleConsumer {
public:
    MixerConsumer(SampleConsumer* inner, ReductionMixer* mixer, size_t width)
        : m_inner(inner), m_mixer(mixer), m_width(width) {}
    bool Consume(const uint8_t* bytes, size_t count) override {
        // Whole values only: a value cut between two deliveries waits for its last bytes.
        m_bytes.resize(m_pending);
        m_bytes.insert(m_bytes.end(), bytes, bytes + count);
        const size_t whole = m_bytes.size() - m_bytes.size() % m_width;
        m_mixer->Mix(m_bytes.data(), whole);
        m_pending = m_bytes.size() - whole;
        const bool stored = whole == 0 || m_inner->Consume(m_bytes.data(), whole);
        if (m_pending > 0) std::memmove(m_bytes.data(), m_bytes.data() + whole, m_pending);
        return stored;
    }

private:
    SampleConsumer* m_inner;
    ReductionMixer* m_mixer;
    size_t m_width;
    std::vector<uint8_t> m_bytes;  // grows to the largest sample once
    size_t m_pending = 0;          // bytes of a cut value at its start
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

void ReductionMixer::MixRun(uint8_t* out, const uint8_t* in, size_t count) const {
    if (m_format.kind == SampleKind::Pcm16) {
        // Rounded to the nearest, ties to even, by adding and taking away 1.5 * 2^23: exact
        // for the clamped range, and a loop the compiler can vectorise.
        constexpr float Round = 12582912.0f;
        for (size_t i = 0; i < count; ++i) {
            int16_t x, y;
            std::memcpy(&x, in + 2 * i, sizeof x);
            std::memcpy(&y, out + 2 * i, sizeof y);
            float mixed =
                m_weights.in * static_cast<float>(x) + m_weights.out * static_cast<float>(y);
            mixed = std::clamp(mixed, -32768.0f, 32767.0f);
            const auto value = static_cast<int16_t>((mixed + Round) - Round);
            std::memcpy(out + 2 * i, &value, sizeof value);
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            float x, y;
            std::memcpy(&x, in + 4 * i, sizeof x);
            std::memcpy(&y, out + 4 * i, sizeof y);
            const float value = MixReduced(m_weights, x, y);
            std::memcpy(out + 4 * i, &value, sizeof value);
        }
    }
}

void ReductionMixer::Mix(uint8_t* bytes, size_t count) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Every input value was pushed before the filter could return it; an output without
    // one would mean the filter made up values, and is left as it is. The ring's size and
    // every count pushed are whole frames, so no value wraps around its end.
    count -= count % m_width;
    for (size_t at = 0; at < count && m_size >= m_width;) {
        size_t run = std::min({count - at, m_size, m_ring.size() - m_head});
        run -= run % m_width;
        MixRun(bytes + at, m_ring.data() + m_head, run / m_width);
        m_head = (m_head + run) % m_ring.size();
        m_size -= run;
        at += run;
    }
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
