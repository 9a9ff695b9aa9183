// The channels of a split clean interleaved as they come out of their filters, for a live
// stream: a file's run keeps each channel in a file of its own and interleaves at the end,
// which a stream that goes on as it arrives cannot wait for.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "streams/stream_ends.h"

class LiveInterleaver {
public:
    // `out` takes the interleaved frames of `channels` mono streams of `mono` format.
    LiveInterleaver(const StreamFormat& mono, int channels, CountingConsumer& out);
    LiveInterleaver(const LiveInterleaver&) = delete;
    LiveInterleaver& operator=(const LiveInterleaver&) = delete;

    // The consumer of channel `c`'s stream.
    CountingConsumer* Channel(int c) { return m_lanes[static_cast<size_t>(c)].get(); }

private:
    class Lane;
    bool Take(size_t channel, const uint8_t* bytes, size_t count);

    size_t m_width;  // bytes per value
    CountingConsumer& m_out;
    std::vector<std::unique_ptr<CountingConsumer>> m_lanes;
    std::mutex m_lock;
    // What each channel delivered that the others have not yet matched, from m_start on.
    std::vector<std::vector<uint8_t>> m_waiting;
    std::vector<size_t> m_start;
    std::vector<uint8_t> m_frames;  // the interleaved frames, handed on
};
