// Interleaving a split clean's channels as they come.
#include "streams/live_interleave.h"

#include <algorithm>
#include <cstring>

// Collects each channel's bytes in a buffer of its own and hands on interleaved frames as soon as
// all channels have a value for them. Each lane's Store passes its bytes to the shared Take, which
// appends them, weaves what all channels can match and gives it to the one output consumer. The
// lanes hold a reference to their owner, so they must not outlive it.
class LiveInterleaver::Lane : public CountingConsumer {
public:
    Lane(LiveInterleaver& owner, size_t channel)
        : CountingConsumer(UINT64_MAX), m_owner(owner), m_channel(channel) {}
    std::string Error() const override { return m_owner.m_out.Error(); }

protected:
    bool Store(const uint8_t* bytes, size_t count) override {
        return m_owner.Take(m_channel, bytes, count);
    }

private:
    LiveInterleaver& m_owner;
    size_t m_channel;
};

LiveInterleaver::LiveInterleaver(const StreamFormat& mono, int channels, CountingConsumer& out)
    : m_width(static_cast<size_t>(mono.BytesPerValue())),
      m_out(out),
      m_waiting(static_cast<size_t>(channels)),
      m_start(static_cast<size_t>(channels), 0) {
    for (size_t c = 0; c < static_cast<size_t>(channels); ++c)
        m_lanes.push_back(std::make_unique<Lane>(*this, c));
}

bool LiveInterleaver::Take(size_t channel, const uint8_t* bytes, size_t count) {
    // The lanes may be fed from different threads. The lock is held through the final Consume, so
    // batches of frames leave in order and m_frames is not overwritten while in use.
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<uint8_t>& mine = m_waiting[channel];
    // Spent bytes are dropped before the buffer would grow: it stays at the most that one
    // channel runs ahead of the others (the decoder's lanes bound that).
    if (m_start[channel] > 0 && mine.size() + count > mine.capacity()) {
        mine.erase(mine.begin(), mine.begin() + static_cast<ptrdiff_t>(m_start[channel]));
        m_start[channel] = 0;
    }
    mine.insert(mine.end(), bytes, bytes + count);
    // The channel with the fewest whole values sets the batch: with 2-byte values and 6 and 4
    // bytes waiting, 2 frames (8 bytes) go out and 2 bytes stay.
    size_t values = SIZE_MAX;
    for (size_t c = 0; c < m_waiting.size(); ++c)
        values = std::min(values, (m_waiting[c].size() - m_start[c]) / m_width);
    if (values == 0) return true;
    const size_t channels = m_waiting.size();
    m_frames.resize(values * channels * m_width);
    for (size_t c = 0; c < channels; ++c) {
        const uint8_t* from = m_waiting[c].data() + m_start[c];
        uint8_t* to = m_frames.data() + c * m_width;
        for (size_t i = 0; i < values; ++i)
            std::memcpy(to + i * channels * m_width, from + i * m_width, m_width);
        m_start[c] += values * m_width;
        // A drained buffer is cleared but keeps its capacity for the next delivery.
        if (m_start[c] == m_waiting[c].size()) {
            m_waiting[c].clear();
            m_start[c] = 0;
        }
    }
    return m_out.Consume(m_frames.data(), m_frames.size());
}
