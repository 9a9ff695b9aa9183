// The bounded queue between two threads, waking the other side once per half a queue.
#include "streams/block_queue.h"

// Hands blocks from one thread to another under one mutex and one condition variable, with each
// side flagging when it sleeps so that the other notifies only a sleeper whose wait condition now
// holds. Cancel makes both ends return false at once, while Close lets Pop drain what is left
// first. A block refused by Push stays with the caller, since it is moved only after the cancel
// check.
bool BlockQueue::Push(std::vector<uint8_t>& block) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_cancelled && m_blocks.size() >= m_capacity) {
        m_pushWaits = true;
        // Sleep starts at a full queue but ends only with room for a whole batch: with capacity 4
        // and batch 2, it ends at 2 blocks left.
        m_changed.wait(lock,
                       [&] { return m_cancelled || m_blocks.size() + m_batch <= m_capacity; });
        m_pushWaits = false;
    }
    if (m_cancelled) return false;
    m_blocks.push_back(std::move(block));
    if (m_popWaits && m_blocks.size() >= m_batch) m_changed.notify_all();
    return true;
}

bool BlockQueue::Pop(std::vector<uint8_t>& block) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (!m_cancelled && !m_closed && m_blocks.empty()) {
        m_popWaits = true;
        // m_closed must end this wait too, or a last remainder smaller than a batch would never be
        // delivered.
        m_changed.wait(lock, [&] { return m_cancelled || m_closed || m_blocks.size() >= m_batch; });
        m_popWaits = false;
    }
    if (m_cancelled || m_blocks.empty()) return false;
    block = std::move(m_blocks.front());
    m_blocks.pop_front();
    if (m_pushWaits && m_blocks.size() + m_batch <= m_capacity) m_changed.notify_all();
    return true;
}

void BlockQueue::Close() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_closed = true;
    m_changed.notify_all();
}

void BlockQueue::Cancel() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_cancelled = true;
    m_changed.notify_all();
}

std::vector<uint8_t> BlockQueue::Spare() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_spares.empty()) return {};
    std::vector<uint8_t> block = std::move(m_spares.back());
    m_spares.pop_back();
    return block;
}

void BlockQueue::Recycle(std::vector<uint8_t>&& block) {
    std::lock_guard<std::mutex> lock(m_lock);
    // A block beyond this limit is not moved from and stays with the caller.
    if (m_spares.size() < m_capacity + 2) m_spares.push_back(std::move(block));
}
