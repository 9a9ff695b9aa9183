// Encoding and writing a stream's output on its own thread.
#include "streams/write_behind.h"

#include "common/cli_error.h"

namespace {
constexpr size_t WriteQueueBlocks = 8;
}

WriteBehindConsumer::WriteBehindConsumer(AudioWriter& writer, const StreamFormat& format,
                                         uint64_t limit, bool live)
    : CountingConsumer(limit),
      m_direct(writer, format, UINT64_MAX),
      m_queue(WriteQueueBlocks, live ? 1 : WriteQueueBlocks / 2) {
    // Started in the body, when every member exists: m_failed and m_error are declared after
    // m_thread, and the thread uses both.
    m_thread = std::thread([this] {
        std::vector<uint8_t> block;
        while (m_queue.Pop(block)) {
            if (!m_direct.Consume(block.data(), block.size())) {
                {
                    // The text is stored before the flag is raised, so whoever sees m_failed finds
                    // the reason in Error.
                    std::lock_guard<std::mutex> lock(m_errorLock);
                    m_error = m_direct.Error();
                }
                m_failed = true;
                m_queue.Cancel();  // the stream's next Store fails and stops it
                return;
            }
            m_queue.Recycle(std::move(block));
            block.clear();
        }
    });
}

WriteBehindConsumer::~WriteBehindConsumer() {
    // The join waits for the thread's loop to end, so the queue is cancelled first.
    m_queue.Cancel();
    if (m_thread.joinable()) m_thread.join();
}

bool WriteBehindConsumer::Store(const uint8_t* bytes, size_t count) {
    if (m_failed) return false;
    // Bytes made in the lent block are recognised by their address and go in without a copy, cut
    // to `count`; anything else is copied into a spare block.
    if (!m_space.empty() && bytes == m_space.data() && count <= m_space.size()) {
        m_space.resize(count);
        return m_queue.Push(m_space);  // leaves m_space empty
    }
    std::vector<uint8_t> block = m_queue.Spare();
    block.assign(bytes, bytes + count);
    return m_queue.Push(block);
}

uint8_t* WriteBehindConsumer::StoreSpace(size_t count) {
    if (m_space.empty()) m_space = m_queue.Spare();
    // A recycled block keeps its capacity: from the first blocks on, nothing is allocated.
    m_space.resize(count);
    return m_space.data();
}

void WriteBehindConsumer::Finish() {
    m_queue.Close();
    if (m_thread.joinable()) m_thread.join();
    // Tested only after the join, since the last blocks may fail long after the last Store
    // returned.
    if (m_failed) ProcessingError(Error());
}

std::string WriteBehindConsumer::Error() const {
    std::lock_guard<std::mutex> lock(m_errorLock);
    return m_error;
}
