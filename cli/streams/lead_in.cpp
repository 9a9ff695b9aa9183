// The mirrored lead-in and lead-out, and the consumer that drops their output.
#include "streams/lead_in.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>

namespace {

// The head mirrored in front of the stream, then the stream, then its end mirrored after
// it. The lead-out keeps the file's last values off the filter's end of stream, which
// pads the last block with zeros and hands on what lies beyond a block unprocessed.
class LeadInProducer : public SampleProducer {
public:
    LeadInProducer(SampleProducer* inner, int64_t frames, size_t frameBytes)
        : m_inner(inner), m_frames(frames), m_frameBytes(frameBytes) {}

    int64_t Produce(void* values, int64_t frames) override {
        if (!m_started) Start();
        if (m_offset == m_held.size() && !m_ended) {
            const int64_t n = m_inner->Produce(values, frames);
            if (n > 0) {
                m_innerFrames += n;
                Remember(static_cast<const uint8_t*>(values), n);
                return n;
            }
            End();
        }
        const size_t take =
            std::min(m_held.size() - m_offset, static_cast<size_t>(frames) * m_frameBytes);
        std::memcpy(values, m_held.data() + m_offset, take);
        m_offset += take;
        return static_cast<int64_t>(take / m_frameBytes);
    }
    int64_t TotalFrames() const override { return m_inner->TotalFrames() + 2 * m_frames; }
    void Cancel() override { m_inner->Cancel(); }

    // The frames of the stream itself, once it has ended; -1 before.
    int64_t StreamFrames() const { return m_streamFrames; }

private:
    // The mirror of the lead-in's length needs one frame more of the file than it holds.
    void Start() {
        m_started = true;
        std::vector<uint8_t> head(static_cast<size_t>(m_frames + 1) * m_frameBytes);
        int64_t got = 0;
        while (got < m_frames + 1) {
            const int64_t n = m_inner->Produce(
                head.data() + static_cast<size_t>(got) * m_frameBytes, m_frames + 1 - got);
            if (n <= 0) break;
            got += n;
        }
        head.resize(static_cast<size_t>(got) * m_frameBytes);
        m_innerFrames = got;
        Remember(head.data(), got);
        m_held = MirroredLeadIn(head, m_frameBytes, m_frames);
        m_held.insert(m_held.end(), head.begin(), head.end());
        if (got < m_frames + 1) End();
    }

    // Keeps the last frames of the stream, for the lead-out.
    void Remember(const uint8_t* values, int64_t frames) {
        const size_t keep = static_cast<size_t>(m_frames + 1) * m_frameBytes;
        const size_t n = static_cast<size_t>(frames) * m_frameBytes;
        if (n >= keep) {
            m_tail.assign(values + (n - keep), values + n);
            return;
        }
        m_tail.insert(m_tail.end(), values, values + n);
        if (m_tail.size() > keep)
            m_tail.erase(m_tail.begin(),
                         m_tail.begin() + static_cast<ptrdiff_t>(m_tail.size() - keep));
    }

    // The lead-out: the stream's end mirrored about its last frame, after what is held.
    void End() {
        m_ended = true;
        m_streamFrames = m_innerFrames;
        std::vector<uint8_t> reversed = Reversed(m_tail);
        std::vector<uint8_t> out = Reversed(MirroredLeadIn(reversed, m_frameBytes, m_frames));
        m_held.erase(m_held.begin(), m_held.begin() + static_cast<ptrdiff_t>(m_offset));
        m_offset = 0;
        m_held.insert(m_held.end(), out.begin(), out.end());
        m_tail = {};
    }

    std::vector<uint8_t> Reversed(const std::vector<uint8_t>& bytes) const {
        std::vector<uint8_t> out(bytes.size());
        const size_t n = bytes.size() / m_frameBytes;
        for (size_t i = 0; i < n; ++i)
            std::memcpy(out.data() + i * m_frameBytes, bytes.data() + (n - 1 - i) * m_frameBytes,
                        m_frameBytes);
        return out;
    }

    SampleProducer* m_inner;
    int64_t m_frames;
    size_t m_frameBytes;
    bool m_started = false, m_ended = false;
    int64_t m_innerFrames = 0;
    std::atomic<int64_t> m_streamFrames{-1};
    std::vector<uint8_t> m_held;  // what goes out before (or after) the stream's own frames
    size_t m_offset = 0;
    std::vector<uint8_t> m_tail;
};

// Drops the output of the lead-in and of the lead-out: hands on the stream's own frames.
class DropConsumer : public SampleConsumer {
public:
    DropConsumer(SampleConsumer* inner, const LeadInProducer& producer, uint64_t leadBytes,
                 size_t frameBytes)
        : m_inner(inner), m_producer(producer), m_drop(leadBytes), m_frameBytes(frameBytes) {}
    bool Consume(const uint8_t* bytes, size_t count) override {
        const size_t dropped = static_cast<size_t>(std::min<uint64_t>(m_drop, count));
        m_drop -= dropped;
        bytes += dropped;
        count -= dropped;
        // The lead-out's output follows the stream's end, which its producer knows by then
        // (the filter delivers a position only after it has received it).
        const int64_t frames = m_producer.StreamFrames();
        if (frames >= 0) {
            const uint64_t total = static_cast<uint64_t>(frames) * m_frameBytes;
            count =
                static_cast<size_t>(std::min<uint64_t>(count, total - std::min(total, m_passed)));
        }
        m_passed += count;
        return count == 0 || m_inner->Consume(bytes, count);
    }

private:
    SampleConsumer* m_inner;
    const LeadInProducer& m_producer;
    uint64_t m_drop;
    size_t m_frameBytes;
    uint64_t m_passed = 0;
};

}  // namespace

int64_t LeadInFrames(int frameSize, int hop, int channels) {
    hop = std::max(hop, 1);
    channels = std::max(channels, 1);
    const int64_t step = std::lcm(int64_t{hop}, int64_t{channels});  // values
    const int64_t values = (frameSize + step - 1) / step * step;
    return values / channels;
}

std::vector<uint8_t> MirroredLeadIn(const std::vector<uint8_t>& head, size_t frameBytes,
                                    int64_t frames) {
    std::vector<uint8_t> lead(static_cast<size_t>(frames) * frameBytes);
    const int64_t have = static_cast<int64_t>(head.size() / frameBytes);
    if (have == 0) return lead;
    // Lead-in frame k mirrors head frame `frames - k` about frame 0, folded back into the
    // head (period 2 (have - 1)) when the head is shorter.
    const int64_t period = 2 * (have - 1);
    for (int64_t k = 0; k < frames; ++k) {
        int64_t j = frames - k;
        if (period == 0) {
            j = 0;
        } else {
            j %= period;
            if (j >= have) j = period - j;
        }
        std::memcpy(lead.data() + static_cast<size_t>(k) * frameBytes,
                    head.data() + static_cast<size_t>(j) * frameBytes, frameBytes);
    }
    return lead;
}

StreamJob LeadIn::Prime(const StreamJob& job) {
    const size_t frameBytes = static_cast<size_t>(job.format.BytesPerFrame());
    auto producer = std::make_unique<LeadInProducer>(job.producer, m_frames, frameBytes);
    m_consumers.push_back(std::make_unique<DropConsumer>(
        job.consumer, *producer, static_cast<uint64_t>(m_frames) * frameBytes, frameBytes));
    m_producers.push_back(std::move(producer));
    StreamJob primed = job;
    primed.producer = m_producers.back().get();
    primed.consumer = m_consumers.back().get();
    return primed;
}
