// Replaces the global allocation functions with ones that count their calls, so a test
// can check that a stretch of work allocates nothing. Include it in exactly one source
// file of a test program: the definitions below are the program's allocator. Every form
// is replaced, so that memory never passes between this allocator and another one.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

// Allocations made since the program started, on any thread.
inline std::atomic<long> g_allocationCount{0};

namespace counting_new {
inline void* Allocate(std::size_t size, std::size_t alignment) {
    ++g_allocationCount;
    if (size == 0) size = 1;
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
    return posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}
inline void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
    if (void* p = Allocate(size, alignment)) return p;
    throw std::bad_alloc();
}
}  // namespace counting_new

void* operator new(std::size_t n) { return counting_new::AllocateOrThrow(n, 0); }
void* operator new[](std::size_t n) { return counting_new::AllocateOrThrow(n, 0); }
void* operator new(std::size_t n, std::align_val_t a) {
    return counting_new::AllocateOrThrow(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return counting_new::AllocateOrThrow(n, std::size_t(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    return counting_new::Allocate(n, 0);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return counting_new::Allocate(n, 0);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return counting_new::Allocate(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return counting_new::Allocate(n, std::size_t(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
