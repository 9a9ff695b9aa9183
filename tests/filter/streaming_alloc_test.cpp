// Nothing is allocated while blocks are processed: this executable counts every call of
// the global allocation functions around a run of Receive calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "counting_sink.h"
#include "filter_rig.h"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

void* Allocate(std::size_t size, std::size_t alignment) {
    if (g_counting) ++g_allocations;
    if (size == 0) size = 1;
    void* p = nullptr;
    if (alignment <= alignof(std::max_align_t)) {
        p = std::malloc(size);
    } else if (posix_memalign(&p, alignment, size) != 0) {
        p = nullptr;
    }
    return p;
}
}  // namespace

void* operator new(std::size_t size) {
    if (void* p = Allocate(size, 0)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = Allocate(size, 0)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, std::align_val_t a) {
    if (void* p = Allocate(size, std::size_t(a))) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) {
    if (void* p = Allocate(size, std::size_t(a))) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, 0); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

struct AllocCase {
    const char* name;
    bool floatFormat;
    int8_t rule;
    bool keepOnlyNoise;
};

TEST(StreamingAllocations, NoneWhileBlocksAreProcessed) {
    const std::vector<AllocCase> cases = {
        {"16-bit, rule 0", false, 0, false},
        {"16-bit, rule 6, keep only noise", false, 6, true},
        {"16-bit, perceptual rule 12", false, 12, false},
        {"float, rule 3", true, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StreamConfig config;
        config.floatFormat = c.floatFormat;
        config.rule = c.rule;
        config.keepOnlyNoise = c.keepOnlyNoise;
        FilterRig<CCountingSink> rig(config);
        ASSERT_TRUE(rig.connected);
        ASSERT_EQ(rig.Start(), S_OK);

        // Every input sample is made before counting; a short one at the end takes the
        // padded delivery path, and the end of stream flushes what is left.
        const auto audio = TestSignal(120000);
        const auto bytes = c.floatFormat ? ToBytes(audio) : ToBytes(ToPcm16(audio));
        std::vector<TestSample> samples;
        for (size_t at = 0; at + 4096 <= bytes.size(); at += 4096) {
            TestSample s;
            s.bytes.assign(bytes.begin() + at, bytes.begin() + at + 4096);
            s.discontinuity = at == 0;
            samples.push_back(std::move(s));
        }
        samples.back().bytes.resize(1000);
        // The first block also goes through once uncounted.
        for (size_t i = 0; i < 12; ++i) ASSERT_EQ(rig.Send(samples[i]), S_OK);
        const long long before = rig.sink->Samples();

        g_allocations = 0;
        g_counting = true;
        for (size_t i = 12; i < samples.size(); ++i) rig.Send(samples[i]);
        rig.EndOfStream();
        g_counting = false;

        EXPECT_EQ(g_allocations.load(), 0);
        EXPECT_GE(rig.sink->Samples() - before, 5);
    }
}

}  // namespace
