// Float buffers aligned for SIMD transforms; sized at stream start, never per frame.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

// Gives a standard container storage from the aligned operator new and returns it through the
// aligned delete, which must be passed the same alignment.
template <typename T, std::size_t Alignment = 64>
struct AlignedAllocator {
    using value_type = T;
    // Spelled out because allocator_traits can rebind by itself only templates whose parameters
    // are all types, and Alignment is a value.
    template <typename U>
    struct rebind {
        using other = AlignedAllocator<U, Alignment>;
    };
    AlignedAllocator() = default;
    template <typename U>
    AlignedAllocator(const AlignedAllocator<U, Alignment>&) {}
    T* allocate(std::size_t n) {
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(Alignment)));
    }
    void deallocate(T* p, std::size_t) { ::operator delete(p, std::align_val_t(Alignment)); }
    template <typename U>
    bool operator==(const AlignedAllocator<U, Alignment>&) const {
        return true;
    }
};

using FloatBuffer = std::vector<float, AlignedAllocator<float>>;
