// Reading and decoding a file on a thread of its own, ahead of the streams it feeds.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/audio_reader.h"
#include "streams/stream_ends.h"

// Reads and decodes frames [from, to) of a file on its own thread, ahead of the streams
// that take them: one lane with all channels, or one lane per channel (every channel from
// one reading of the file). Ends early where the file does; FramesRead tells.
class Decoder {
public:
    // A live input (one read as it comes, see AudioReader) is decoded in short blocks that
    // go on as soon as each is read.
    Decoder(const std::string& path, bool perChannel, int64_t from, int64_t to,
            OnceInput once = OnceInput::Whole, const std::optional<RawInput>& raw = std::nullopt);
    ~Decoder();  // stops the thread
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    SampleProducer* Lane(int i);
    void Start();
    void Stop();    // gives up: lanes end, the thread is joined
    void Cancel();  // lanes end; the thread leaves soon
    void Join();    // after the streams: waits for the thread
    int64_t FramesRead() const { return m_framesRead; }
    int64_t BlockFrames() const { return m_blockFrames; }  // frames per decoded block
    uint64_t NonFiniteValues() const { return m_nonFinite; }

private:
    class LaneProducer;
    void Run();
    void Decode();
    std::string Error() const;  // why reading failed, once it did

    AudioReader m_reader;
    int64_t m_from, m_to;
    int64_t m_blockFrames;
    std::vector<std::unique_ptr<LaneProducer>> m_lanes;
    std::thread m_thread;
    std::atomic<int64_t> m_framesRead{0};
    std::atomic<uint64_t> m_nonFinite{0};
    mutable std::mutex m_errorLock;
    std::string m_error;
};
