// Media samples and the memory allocator: sizes, waiting for buffers, decommit, and the
// properties a sample carries.
#include <gtest/gtest.h>

#include <future>

#include "streams.h"
#include "test_graph.h"

namespace {

// The interface comes from a query on the object itself. Under COM rules a successful query takes
// a reference, so the allocator is held through that pointer.
ComRef<IMemAllocator> NewAllocator() {
    auto* a = new CMemAllocator("test", nullptr, nullptr);
    void* p = nullptr;
    a->NonDelegatingQueryInterface(IID_IMemAllocator, &p);
    return ComRef<IMemAllocator>(static_cast<IMemAllocator*>(p));
}

// Sizes have to be set before the commit. Alignment 1 and prefix 0 leave nothing to round, so a
// request for 64 bytes gives buffers of exactly 64, which the tests below count on. The checks are
// EXPECT because a fatal ASSERT cannot be used in a function that returns a value.
ComRef<IMemAllocator> Committed(LONG count, LONG size) {
    ComRef<IMemAllocator> a = NewAllocator();
    ALLOCATOR_PROPERTIES req{count, size, 1, 0}, act{};
    EXPECT_EQ(a->SetProperties(&req, &act), S_OK);
    EXPECT_EQ(a->Commit(), S_OK);
    return a;
}

}  // namespace

TEST(MemAllocator, SizesRoundUpToTheAlignmentWithThePrefixInside) {
    struct Case {
        LONG cb, align, prefix, expected;
    } cases[] = {
        {1000, 1, 0, 1000},  {1000, 16, 0, 1008},      {1000, 16, 8, 1000},
        {1001, 16, 8, 1016}, {0x24000, 4, 0, 0x24000},
    };
    // Take 1001 bytes, alignment 16 and prefix 8: 1009 bytes need 64 units, or 1024, and taking
    // the prefix off leaves 1016. With 1000 bytes, prefix and buffer already fill 63 units, so the
    // size stays 1000.
    for (const Case& c : cases) {
        ComRef<IMemAllocator> a = NewAllocator();
        ALLOCATOR_PROPERTIES req{2, c.cb, c.align, c.prefix}, act{};
        ASSERT_EQ(a->SetProperties(&req, &act), S_OK) << c.cb << "/" << c.align;
        // Rounded so that prefix + buffer fills whole alignment units.
        LONG units = (c.cb + c.prefix + c.align - 1) / c.align;
        EXPECT_EQ(act.cbBuffer, units * c.align - c.prefix);
        EXPECT_EQ(act.cbBuffer, c.expected);
        EXPECT_EQ(act.cBuffers, 2);
        ASSERT_EQ(a->Commit(), S_OK);
        ComRef<IMediaSample> s;
        ASSERT_EQ(a->GetBuffer(s.out(), nullptr, nullptr, 0), S_OK);
        EXPECT_EQ(s->GetSize(), c.expected);
        BYTE* p = nullptr;
        s->GetPointer(&p);
        // The alignment applies to the start of the prefix, not to the pointer handed out: with
        // alignment 16 and prefix 8 the data begins 8 bytes past a 16-byte boundary.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p - c.prefix) % c.align, 0u);
    }
}

TEST(MemAllocator, RefusesBadRequestsAndOutOfOrderCalls) {
    // An alignment must be a positive power of two; 24 fails although it is a multiple of 8.
    for (LONG align : {0, 3, -4, 24}) {
        ComRef<IMemAllocator> a = NewAllocator();
        ALLOCATOR_PROPERTIES req{1, 100, align, 0}, act{};
        EXPECT_EQ(a->SetProperties(&req, &act), VFW_E_BADALIGN) << align;
    }
    ComRef<IMemAllocator> a = NewAllocator();
    EXPECT_EQ(a->Commit(), VFW_E_SIZENOTSET);
    ComRef<IMediaSample> s;
    EXPECT_EQ(a->GetBuffer(s.out(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);

    a = Committed(1, 64);
    ALLOCATOR_PROPERTIES req{2, 64, 1, 0}, act{};
    EXPECT_EQ(a->SetProperties(&req, &act), VFW_E_ALREADY_COMMITTED);
    ASSERT_EQ(a->GetBuffer(s.out(), nullptr, nullptr, 0), S_OK);
    // Decommitting does not unlock the sizes while a sample is still out. The same request is
    // refused until s goes back, then accepted.
    a->Decommit();
    EXPECT_EQ(a->SetProperties(&req, &act), VFW_E_BUFFERS_OUTSTANDING);
    s.reset();
    EXPECT_EQ(a->SetProperties(&req, &act), S_OK);
}

TEST(MemAllocator, HandsOutEachBufferOnceAndWaitsForAFreeOne) {
    ComRef<IMemAllocator> a = Committed(2, 64);
    ComRef<IMediaSample> s1, s2, s3;
    ASSERT_EQ(a->GetBuffer(s1.out(), nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(a->GetBuffer(s2.out(), nullptr, nullptr, 0), S_OK);
    BYTE *p1 = nullptr, *p2 = nullptr;
    s1->GetPointer(&p1);
    s2->GetPointer(&p2);
    EXPECT_GE(std::abs(p1 - p2), 64);
    EXPECT_EQ(a->GetBuffer(s3.out(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

    // With both buffers out, a call without AM_GBF_NOWAIT blocks. The thread reads the data
    // pointer before its release, and afterwards the pointer is only compared, not dereferenced.
    auto waiter = std::async(std::launch::async, [&] {
        IMediaSample* s = nullptr;
        HRESULT hr = a->GetBuffer(&s, nullptr, nullptr, 0);
        BYTE* p = nullptr;
        if (s) s->GetPointer(&p), s->Release();
        return std::make_pair(hr, p);
    });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // s1 is still held, so the buffer freed here is the only one the waiter can receive, and its
    // address must be p2.
    s2.reset();
    auto [hr, p] = waiter.get();
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(p, p2);
}

TEST(MemAllocator, DecommitWakesAWaiterAndMemoryOutlivesTheAllocator) {
    ComRef<IMemAllocator> a = Committed(1, 256);
    ComRef<IMediaSample> held;
    ASSERT_EQ(a->GetBuffer(held.out(), nullptr, nullptr, 0), S_OK);
    auto waiter = std::async(std::launch::async, [&] {
        IMediaSample* s = nullptr;
        HRESULT hr = a->GetBuffer(&s, nullptr, nullptr, 0);
        if (s) s->Release();
        return hr;
    });
    EXPECT_EQ(waiter.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    // Decommit succeeds with a sample outstanding and ends the blocked call with an error, though
    // no buffer came free.
    EXPECT_EQ(a->Decommit(), S_OK);
    EXPECT_EQ(waiter.get(), VFW_E_NOT_COMMITTED);

    // The outstanding sample keeps its buffer after the last reference on the allocator goes.
    a.reset();
    BYTE* p = nullptr;
    held->GetPointer(&p);
    std::memset(p, 0x5a, 256);
    EXPECT_EQ(held->GetSize(), 256);
    held.reset();
}

TEST(MediaSample, DataLengthIsBoundedByTheBuffer) {
    ComRef<IMemAllocator> a = Committed(1, 4096);
    ComRef<IMediaSample> s;
    ASSERT_EQ(a->GetBuffer(s.out(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(s->GetActualDataLength(), 4096);
    EXPECT_EQ(s->SetActualDataLength(4096), S_OK);
    EXPECT_EQ(s->SetActualDataLength(0), S_OK);
    // The limit is inclusive, so 4096 passes and 4097 does not. A refused length leaves the
    // earlier one in place, hence the 0 read back below.
    EXPECT_EQ(s->SetActualDataLength(4097), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(-1), E_INVALIDARG);
    EXPECT_EQ(s->GetActualDataLength(), 0);
}

TEST(MediaSample, TimesAndFlagsAndTheirResetOnReuse) {
    ComRef<IMemAllocator> a = Committed(1, 64);
    ComRef<IMediaSample> s;
    ASSERT_EQ(a->GetBuffer(s.out(), nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME t0 = -1, t1 = -1;
    LONGLONG m0 = -1, m1 = -1;
    EXPECT_EQ(s->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(s->GetMediaTime(&m0, &m1), VFW_E_MEDIA_TIME_NOT_SET);

    REFERENCE_TIME start = 1000, stop = 2000;
    // Without a stop time the sample reports start plus one, here 1001, along with a success code
    // that tells the caller the stop was not given.
    s->SetTime(&start, nullptr);
    EXPECT_EQ(s->GetTime(&t0, &t1), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(t0, 1000);
    EXPECT_EQ(t1, 1001);
    s->SetTime(&start, &stop);
    EXPECT_EQ(s->GetTime(&t0, &t1), S_OK);
    EXPECT_EQ(t1, 2000);
    LONGLONG ms = -5, me = 7;
    s->SetMediaTime(&ms, &me);
    EXPECT_EQ(s->GetMediaTime(&m0, &m1), S_OK);
    EXPECT_EQ(m0, -5);
    EXPECT_EQ(m1, 7);
    s->SetDiscontinuity(TRUE);
    s->SetSyncPoint(TRUE);
    s->SetPreroll(TRUE);
    s->SetActualDataLength(10);
    EXPECT_EQ(s->IsDiscontinuity(), S_OK);
    EXPECT_EQ(s->IsSyncPoint(), S_OK);
    EXPECT_EQ(s->IsPreroll(), S_OK);
    // Kept for its address alone. Unless the next GetBuffer returns this same object, the cleared
    // values below could belong to a sample that was never used.
    IMediaSample* raw = s.get();
    s.reset();

    ASSERT_EQ(a->GetBuffer(s.out(), nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(s.get(), raw);  // one buffer: the same sample again, fresh
    EXPECT_EQ(s->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(s->GetMediaTime(&m0, &m1), VFW_E_MEDIA_TIME_NOT_SET);
    EXPECT_EQ(s->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(s->IsPreroll(), S_FALSE);
    EXPECT_EQ(s->GetActualDataLength(), 64);
}
