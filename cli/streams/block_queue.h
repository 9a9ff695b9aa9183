// The hand-off of byte blocks between two of the program's threads.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// A bounded queue of byte blocks from one thread to another; blocks are recycled, so a
// steady stream allocates nothing. A thread that has to wait sleeps until half the queue
// is there for it (room for half of it, or half of it filled, or the end), so that the two
// threads wake each other once per half a queue, not once per block: waking a thread costs
// more than handling a block.
class BlockQueue {
public:
    explicit BlockQueue(size_t capacity) : BlockQueue(capacity, capacity / 2) {}
    // `batch`: the blocks a waiting side waits for; 1 for a live stream, whose blocks go on
    // as they come.
    BlockQueue(size_t capacity, size_t batch)
        : m_capacity(capacity),
          m_batch(std::clamp<size_t>(batch, 1, std::max<size_t>(1, capacity))) {}
    // Waits for room; false when the queue was cancelled.
    bool Push(std::vector<uint8_t>& block);
    // Waits for a block; false at the end (closed and drained) or when cancelled.
    bool Pop(std::vector<uint8_t>& block);
    void Close();   // no more blocks will come
    void Cancel();  // both ends give up
    // A spent block for the next Push, or a new one.
    std::vector<uint8_t> Spare();
    void Recycle(std::vector<uint8_t>&& block);

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::vector<uint8_t>> m_blocks;
    std::vector<std::vector<uint8_t>> m_spares;
    size_t m_capacity;
    size_t m_batch;
    bool m_closed = false, m_cancelled = false;
    bool m_pushWaits = false, m_popWaits = false;
};
