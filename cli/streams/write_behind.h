// Encoding and writing a stream's output on a thread of its own, behind the filter.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "files/audio_writer.h"
#include "streams/block_queue.h"
#include "streams/stream_ends.h"

// Hands the stream's output to its own thread, which assembles whole frames and encodes
// and writes them into `writer`; Finish waits for the last of them.
class WriteBehindConsumer : public CountingConsumer {
public:
    // `live`: each block is written as it comes (a live stream), rather than in batches.
    WriteBehindConsumer(AudioWriter& writer, const StreamFormat& format, uint64_t limit,
                        bool live = false);
    ~WriteBehindConsumer() override;
    void Finish();  // CliError(2) when a write failed
    std::string Error() const override;

protected:
    bool Store(const uint8_t* bytes, size_t count) override;
    // A spare block of the queue: bytes made there go into the queue as they are.
    uint8_t* StoreSpace(size_t count) override;

private:
    AudioFileConsumer m_direct;
    BlockQueue m_queue;
    std::vector<uint8_t> m_space;  // the block StoreSpace lent, until Store takes it
    std::thread m_thread;
    std::atomic<bool> m_failed{false};
    mutable std::mutex m_errorLock;
    std::string m_error;
};
