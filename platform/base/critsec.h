// Critical sections: recursive locks held by one thread at a time, and their scope guard.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

#include "wintypes.h"

class CCritSec {
public:
    CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;
    void Lock() {
        m_mutex.lock();
        if (m_depth++ == 0) m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void Unlock() {
        if (--m_depth == 0) m_owner.store(std::thread::id(), std::memory_order_relaxed);
        m_mutex.unlock();
    }
    // Whether the calling thread holds this lock (for checks of the lock order).
    bool OwnedByCurrentThread() const {
        return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_depth = 0;
};

inline BOOL CritCheckIn(const CCritSec* pcCrit) { return pcCrit->OwnedByCurrentThread(); }
inline BOOL CritCheckOut(const CCritSec* pcCrit) { return !pcCrit->OwnedByCurrentThread(); }

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* lock) : m_lock(lock) { m_lock->Lock(); }
    ~CAutoLock() { m_lock->Unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

private:
    CCritSec* m_lock;
};
