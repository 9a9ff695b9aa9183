// The channels of one input's passage read once and kept one after the other, so that a
// capture going through them channel by channel (the print of every channel, then each
// channel's own print) reads the input once, not once or twice per channel: reading one
// channel means reading every channel's values, which made a 300-channel capture
// quadratic in the channel count.
#pragma once

#include <cstdint>
#include <string>

#include "files/audio_format.h"
#include "streams/stream_ends.h"

class ChannelStore {
public:
    // Reads frames [from, to) of `path`, or as far as it goes. CliError(2) on failure.
    ChannelStore(const std::string& path, int64_t from, int64_t to);
    ~ChannelStore();
    ChannelStore(const ChannelStore&) = delete;
    ChannelStore& operator=(const ChannelStore&) = delete;

    int64_t WantedFrames() const { return m_wanted; }
    int64_t FramesRead() const { return m_read; }
    uint64_t NonFiniteValues() const { return m_nonFinite; }
    // Up to `frames` values of `channel` (0-based) from `offset` on, in the file's kind.
    int64_t Read(int channel, int64_t offset, void* values, int64_t frames) const;

private:
    AudioInfo m_info;
    int64_t m_wanted = 0, m_read = 0;
    uint64_t m_nonFinite = 0;
    int m_fd = -1;
};

// One channel of a store as a stream.
class StoredChannelProducer : public SampleProducer {
public:
    StoredChannelProducer(const ChannelStore& store, int channel)
        : m_store(store), m_channel(channel) {}
    int64_t Produce(void* values, int64_t frames) override;
    int64_t TotalFrames() const override { return m_store.WantedFrames(); }

private:
    const ChannelStore& m_store;
    int m_channel;
    int64_t m_position = 0;
};
