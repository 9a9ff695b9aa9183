// A test graph around a filter under test: a source whose output pin delivers samples of
// chosen sizes, times and flags (on the test's thread or its own), and a sink whose input
// pin records everything it receives.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "streams.h"

// Holds one reference on a COM object.
template <class T>
class ComRef {
public:
    ComRef() = default;
    // Takes over a reference the caller already holds.
    explicit ComRef(T* p) : m_p(p) {}
    ComRef(const ComRef& o) : m_p(o.m_p) {
        if (m_p) m_p->AddRef();
    }
    ComRef& operator=(const ComRef& o) {
        if (o.m_p) o.m_p->AddRef();
        reset();
        m_p = o.m_p;
        return *this;
    }
    ~ComRef() { reset(); }
    void reset() {
        if (m_p) m_p->Release();
        m_p = nullptr;
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T** out() {
        reset();
        return &m_p;
    }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// One input sample as the source delivers it.
struct TestSample {
    std::vector<BYTE> bytes;
    std::optional<REFERENCE_TIME> start, stop;
    std::optional<LONGLONG> mediaStart, mediaStop;
    bool discontinuity = false;
    bool sync = false;
    bool preroll = false;
};

// What the sink saw of one delivered sample.
struct RecordedSample {
    LONG length = 0;
    HRESULT timeResult = VFW_E_SAMPLE_TIME_NOT_SET;  // GetTime's result
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT mediaTimeResult = VFW_E_MEDIA_TIME_NOT_SET;
    LONGLONG mediaStart = 0, mediaStop = 0;
    bool discontinuity = false;
    bool sync = false;
    bool preroll = false;
    LONG bufferSize = 0;  // GetSize of the delivered sample
    std::vector<BYTE> bytes;
};

// 16-bit PCM or 32-bit float wave format type.
CMediaType MakeAudioType(WORD formatTag, WORD bitsPerSample, WORD channels = 1, DWORD rate = 44100);

class CTestSource;

class CTestSourcePin : public CBaseOutputPin {
public:
    CTestSourcePin(CTestSource* pFilter, CCritSec* pLock);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;

private:
    CTestSource* m_pSource;
};

class CTestSource : public CBaseFilter {
public:
    // A source offering `type`, with `bufferCount` buffers of `bufferSize` bytes. One
    // reference is held by the caller.
    static CTestSource* Create(const CMediaType& type, LONG bufferSize = 65536,
                               LONG bufferCount = 2);

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    IPin* OutputPin() { return &m_pin; }

    // Delivers one sample downstream on the calling thread; returns the delivery result
    // (or the failure to get or fill a buffer).
    HRESULT Send(const TestSample& sample);
    HRESULT SendEndOfStream() { return m_pin.DeliverEndOfStream(); }
    HRESULT SendBeginFlush() { return m_pin.DeliverBeginFlush(); }
    HRESULT SendEndFlush() { return m_pin.DeliverEndFlush(); }
    HRESULT SendNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double rate) {
        return m_pin.DeliverNewSegment(tStart, tStop, rate);
    }

    // Delivers the samples (then end of stream, if asked) on a thread of the source's own.
    void StartSending(std::vector<TestSample> samples, bool endOfStream);
    // Joins that thread; the result of each Send, in order.
    std::vector<HRESULT> WaitSent();

    const CMediaType& OfferedType() const { return m_type; }
    LONG BufferSize() const { return m_bufferSize; }
    LONG BufferCount() const { return m_bufferCount; }

private:
    CTestSource(const CMediaType& type, LONG bufferSize, LONG bufferCount);
    ~CTestSource() override;

    CCritSec m_lock;
    CMediaType m_type;
    LONG m_bufferSize;
    LONG m_bufferCount;
    CTestSourcePin m_pin;
    std::thread m_thread;
    std::vector<HRESULT> m_sent;
};

// An allocator granting at most `maxBuffers` buffers of at most `maxSize` bytes; with a
// failure code, SetProperties refuses every request with it and changes nothing.
class CLimitedAllocator : public CMemAllocator {
public:
    CLimitedAllocator(LONG maxBuffers, LONG maxSize, HRESULT failure = S_OK);
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                               ALLOCATOR_PROPERTIES* pActual) override;

private:
    LONG m_maxBuffers;
    LONG m_maxSize;
    HRESULT m_failure;
};

class CTestSink;

class CTestSinkPin : public CBaseInputPin {
public:
    CTestSinkPin(CTestSink* pFilter, CCritSec* pLock);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

private:
    CTestSink* m_pSink;
};

class CTestSink : public CBaseFilter {
public:
    // A sink accepting every media type. One reference is held by the caller.
    static CTestSink* Create();

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    IPin* InputPin() { return &m_pin; }
    CTestSinkPin& Pin() { return m_pin; }

    // Configuration, before connecting.
    // Accept only this type (else everything).
    void AcceptOnly(const CMediaType& type);
    // Offer an allocator of our own that grants at most these (or whose SetProperties
    // fails with `failure`); with `insist`, refuse any other allocator.
    void OfferAllocator(LONG maxBuffers, LONG maxSize, bool insist, HRESULT failure = S_OK);
    // The allocator offered, once a connection asked for it (null before).
    IMemAllocator* OfferedAllocator() { return m_ownAllocator; }
    // What GetAllocatorRequirements reports (E_NOTIMPL when not set).
    void SetAllocatorRequirements(const ALLOCATOR_PROPERTIES& props);
    // What Receive answers after recording a sample.
    void SetReceiveResult(HRESULT hr) { m_receiveResult = hr; }
    // Keep a reference on every received sample until ReleaseHeld (buffers stay busy).
    void HoldSamples(bool hold) { m_hold = hold; }
    void ReleaseHeld();
    // Called on the delivering thread for each sample, before it is recorded.
    void OnReceive(std::function<void(IMediaSample*)> f) { m_onReceive = std::move(f); }

    // What arrived.
    std::vector<RecordedSample> Samples();
    std::vector<BYTE> AllBytes();
    int EndOfStreamCount();
    int BeginFlushCount();
    int EndFlushCount();
    int NewSegmentCount();
    // Waits until end of stream has arrived `count` times; false on timeout.
    bool WaitForEndOfStream(int count = 1, int msTimeout = 10000);
    void ClearRecord();
    IMemAllocator* NegotiatedAllocator() { return m_pin.Allocator(); }
    bool ReadOnlyAllocator() { return m_pin.IsReadOnly(); }

private:
    friend class CTestSinkPin;
    CTestSink();
    ~CTestSink() override;
    void Record(IMediaSample* pSample);

    CCritSec m_lock;
    CTestSinkPin m_pin;
    std::optional<CMediaType> m_acceptOnly;
    bool m_offerAllocator = false;
    bool m_insist = false;
    LONG m_maxBuffers = 0, m_maxSize = 0;
    HRESULT m_allocatorFailure = S_OK;
    IMemAllocator* m_ownAllocator = nullptr;
    std::optional<ALLOCATOR_PROPERTIES> m_requirements;
    std::atomic<HRESULT> m_receiveResult{S_OK};
    std::atomic<bool> m_hold{false};
    std::function<void(IMediaSample*)> m_onReceive;

    std::mutex m_recordLock;
    std::condition_variable m_recordChanged;
    std::vector<RecordedSample> m_samples;
    std::vector<IMediaSample*> m_held;
    int m_endOfStream = 0, m_beginFlush = 0, m_endFlush = 0, m_newSegment = 0;
};
