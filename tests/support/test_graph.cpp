/*
 * Feeds samples into a filter under test and records what comes out of it. Send fills a buffer
 * from the connection's allocator and passes it downstream; at the sink, Receive lets the base
 * class check the sample, runs the test's callback and then records a copy. The pins ask their
 * filter for types, buffer sizes and allocator limits, so the sink must be set up before
 * connecting. Delivery can run on the source's own thread, so the record and its counters are
 * shared under m_recordLock.
 */
#include "test_graph.h"

#include <chrono>
#include <cstring>

// Block align and byte rate follow from the other fields: stereo 32-bit float at 44100 gives 2 *
// 32 / 8 = 8 bytes a frame and 352800 bytes a second. A tag other than WAVE_FORMAT_IEEE_FLOAT gets
// the PCM subtype.
CMediaType MakeAudioType(WORD formatTag, WORD bitsPerSample, WORD channels, DWORD rate) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(formatTag == WAVE_FORMAT_IEEE_FLOAT ? &MEDIASUBTYPE_IEEE_FLOAT
                                                      : &MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = formatTag;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bitsPerSample;
    wfx.nBlockAlign = static_cast<WORD>(channels * bitsPerSample / 8);
    wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
    wfx.cbSize = 0;
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
    mt.SetSampleSize(wfx.nBlockAlign);
    return mt;
}

// ---------------------------------------------------------------------------------------
CTestSourcePin::CTestSourcePin(CTestSource* pFilter, CCritSec* pLock)
    : CBaseOutputPin("Test source pin", pFilter, pLock, nullptr, u"Out"), m_pSource(pFilter) {}

HRESULT CTestSourcePin::CheckMediaType(const CMediaType* pmt) {
    return *pmt == m_pSource->OfferedType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTestSourcePin::GetMediaType(int iPosition, CMediaType* pmt) {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    return pmt->Set(m_pSource->OfferedType());
}

// Replaces the request with the source's own count and size, and fails if less is granted: asking
// for 2 buffers and getting 1 is E_FAIL, which lets the base class try another allocator.
HRESULT CTestSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
    pRequest->cBuffers = m_pSource->BufferCount();
    pRequest->cbBuffer = m_pSource->BufferSize();
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr)) return hr;
    if (actual.cBuffers < pRequest->cBuffers || actual.cbBuffer < pRequest->cbBuffer) return E_FAIL;
    return S_OK;
}

// ---------------------------------------------------------------------------------------
CTestSource::CTestSource(const CMediaType& type, LONG bufferSize, LONG bufferCount)
    : CBaseFilter("Test source", nullptr, &m_lock, GUID_NULL),
      m_type(type),
      m_bufferSize(bufferSize),
      m_bufferCount(bufferCount),
      m_pin(this, &m_lock) {}

CTestSource::~CTestSource() {
    if (m_thread.joinable()) m_thread.join();
}

CTestSource* CTestSource::Create(const CMediaType& type, LONG bufferSize, LONG bufferCount) {
    auto* s = new CTestSource(type, bufferSize, bufferCount);
    // A new base-class object starts with a count of zero, so this makes the caller's one
    // reference.
    s->AddRef();
    return s;
}

HRESULT CTestSource::Send(const TestSample& sample) {
    IMediaSample* out = nullptr;
    // Waits for a free buffer, so samples the sink is holding can block this call until
    // ReleaseHeld.
    HRESULT hr = m_pin.GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    LONG length = static_cast<LONG>(sample.bytes.size());
    // Refuses a length beyond the buffer's size, which keeps the memcpy below in bounds.
    hr = out->SetActualDataLength(length);
    if (FAILED(hr)) {
        out->Release();
        return hr;
    }
    BYTE* p = nullptr;
    out->GetPointer(&p);
    if (length) std::memcpy(p, sample.bytes.data(), sample.bytes.size());
    REFERENCE_TIME start = sample.start.value_or(0), stop = sample.stop.value_or(0);
    // A start may go without a stop, but media times are set only as a pair.
    if (sample.start) out->SetTime(&start, sample.stop ? &stop : nullptr);
    LONGLONG mstart = sample.mediaStart.value_or(0), mstop = sample.mediaStop.value_or(0);
    if (sample.mediaStart && sample.mediaStop) out->SetMediaTime(&mstart, &mstop);
    out->SetDiscontinuity(sample.discontinuity);
    out->SetSyncPoint(sample.sync);
    out->SetPreroll(sample.preroll);
    hr = m_pin.Deliver(out);
    out->Release();
    return hr;
}

void CTestSource::StartSending(std::vector<TestSample> samples, bool endOfStream) {
    // The previous run must end first: its thread writes m_sent, and assigning over a joinable
    // std::thread terminates the program.
    if (m_thread.joinable()) m_thread.join();
    m_sent.clear();
    m_thread = std::thread([this, samples = std::move(samples), endOfStream] {
        // A failed Send does not stop the run, so m_sent gets one result per sample.
        for (const TestSample& s : samples) m_sent.push_back(Send(s));
        if (endOfStream) SendEndOfStream();
    });
}

std::vector<HRESULT> CTestSource::WaitSent() {
    if (m_thread.joinable()) m_thread.join();
    return m_sent;
}

// ---------------------------------------------------------------------------------------
CLimitedAllocator::CLimitedAllocator(LONG maxBuffers, LONG maxSize, HRESULT failure)
    : CMemAllocator("Limited allocator", nullptr, nullptr),
      m_maxBuffers(maxBuffers),
      m_maxSize(maxSize),
      m_failure(failure) {}

STDMETHODIMP CLimitedAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                              ALLOCATOR_PROPERTIES* pActual) {
    if (!pRequest || !pActual) return E_POINTER;
    if (FAILED(m_failure)) return m_failure;
    // Clamps a copy: with limits of 2 buffers of 4096 bytes, a request for 4 of 65536 goes on as 2
    // of 4096. The cut is not reported as a failure, so the caller has to compare pActual with its
    // request, as DecideBufferSize does.
    ALLOCATOR_PROPERTIES granted = *pRequest;
    if (granted.cBuffers > m_maxBuffers) granted.cBuffers = m_maxBuffers;
    if (granted.cbBuffer > m_maxSize) granted.cbBuffer = m_maxSize;
    return CMemAllocator::SetProperties(&granted, pActual);
}

// ---------------------------------------------------------------------------------------
CTestSinkPin::CTestSinkPin(CTestSink* pFilter, CCritSec* pLock)
    : CBaseInputPin("Test sink pin", pFilter, pLock, nullptr, u"In"), m_pSink(pFilter) {}

HRESULT CTestSinkPin::CheckMediaType(const CMediaType* pmt) {
    if (m_pSink->m_acceptOnly && !(*pmt == *m_pSink->m_acceptOnly)) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

STDMETHODIMP CTestSinkPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (!ppAllocator) return E_POINTER;
    if (!m_pSink->m_offerAllocator) return CBaseInputPin::GetAllocator(ppAllocator);
    // Built on the first request, so the limits in force then stay for the sink's life. The query
    // gives the sink its own reference, released in its destructor; the AddRef below is the
    // caller's.
    if (!m_pSink->m_ownAllocator) {
        auto* a = new CLimitedAllocator(m_pSink->m_maxBuffers, m_pSink->m_maxSize,
                                        m_pSink->m_allocatorFailure);
        void* p = nullptr;
        a->NonDelegatingQueryInterface(IID_IMemAllocator, &p);
        m_pSink->m_ownAllocator = static_cast<IMemAllocator*>(p);
    }
    *ppAllocator = m_pSink->m_ownAllocator;
    (*ppAllocator)->AddRef();
    return S_OK;
}

STDMETHODIMP CTestSinkPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    // m_ownAllocator is null until GetAllocator has run, so before that an insisting sink refuses
    // any non-null allocator.
    if (m_pSink->m_insist && pAllocator != m_pSink->m_ownAllocator) return E_FAIL;
    return CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

STDMETHODIMP CTestSinkPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) {
    if (!pProps) return E_POINTER;
    if (!m_pSink->m_requirements) return E_NOTIMPL;
    *pProps = *m_pSink->m_requirements;
    return S_OK;
}

STDMETHODIMP CTestSinkPin::Receive(IMediaSample* pSample) {
    HRESULT hr = CBaseInputPin::Receive(pSample);
    // S_FALSE, which the base class gives while flushing, is also passed back here and leaves no
    // record.
    if (hr != S_OK) return hr;
    // Runs without m_recordLock, so the callback may call Samples or the counters.
    if (m_pSink->m_onReceive) m_pSink->m_onReceive(pSample);
    m_pSink->Record(pSample);
    return m_pSink->m_receiveResult.load();
}

STDMETHODIMP CTestSinkPin::EndOfStream() {
    {
        // Counted before the event is sent, so a test woken by EC_COMPLETE already sees the new
        // count.
        std::lock_guard<std::mutex> lock(m_pSink->m_recordLock);
        ++m_pSink->m_endOfStream;
    }
    m_pSink->m_recordChanged.notify_all();
    m_pSink->NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

STDMETHODIMP CTestSinkPin::BeginFlush() {
    {
        // The lock covers only the counter and is dropped before the base class is called.
        std::lock_guard<std::mutex> lock(m_pSink->m_recordLock);
        ++m_pSink->m_beginFlush;
    }
    return CBaseInputPin::BeginFlush();
}

STDMETHODIMP CTestSinkPin::EndFlush() {
    {
        std::lock_guard<std::mutex> lock(m_pSink->m_recordLock);
        ++m_pSink->m_endFlush;
    }
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTestSinkPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    {
        std::lock_guard<std::mutex> lock(m_pSink->m_recordLock);
        ++m_pSink->m_newSegment;
    }
    return CBaseInputPin::NewSegment(tStart, tStop, dRate);
}

// ---------------------------------------------------------------------------------------
CTestSink::CTestSink()
    : CBaseFilter("Test sink", nullptr, &m_lock, GUID_NULL), m_pin(this, &m_lock) {}

CTestSink::~CTestSink() {
    ReleaseHeld();
    if (m_ownAllocator) m_ownAllocator->Release();
}

CTestSink* CTestSink::Create() {
    auto* s = new CTestSink();
    s->AddRef();
    return s;
}

void CTestSink::AcceptOnly(const CMediaType& type) { m_acceptOnly.emplace(type); }

void CTestSink::OfferAllocator(LONG maxBuffers, LONG maxSize, bool insist, HRESULT failure) {
    // Only stores the settings; GetAllocator builds the allocator from them when a connection
    // asks.
    m_offerAllocator = true;
    m_allocatorFailure = failure;
    m_maxBuffers = maxBuffers;
    m_maxSize = maxSize;
    m_insist = insist;
}

void CTestSink::SetAllocatorRequirements(const ALLOCATOR_PROPERTIES& props) {
    m_requirements = props;
}

void CTestSink::Record(IMediaSample* pSample) {
    RecordedSample r;
    r.length = pSample->GetActualDataLength();
    r.bufferSize = pSample->GetSize();
    r.timeResult = pSample->GetTime(&r.start, &r.stop);
    r.mediaTimeResult = pSample->GetMediaTime(&r.mediaStart, &r.mediaStop);
    r.discontinuity = pSample->IsDiscontinuity() == S_OK;
    r.sync = pSample->IsSyncPoint() == S_OK;
    r.preroll = pSample->IsPreroll() == S_OK;
    BYTE* p = nullptr;
    // The bytes are copied because the buffer can be refilled once its last reference is released.
    if (SUCCEEDED(pSample->GetPointer(&p)) && p && r.length > 0) r.bytes.assign(p, p + r.length);
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        m_samples.push_back(std::move(r));
        if (m_hold) {
            // Added under the same lock as the push, so ReleaseHeld finds only pointers that carry
            // a reference.
            pSample->AddRef();
            m_held.push_back(pSample);
        }
    }
    m_recordChanged.notify_all();
}

void CTestSink::ReleaseHeld() {
    std::vector<IMediaSample*> held;
    {
        std::lock_guard<std::mutex> lock(m_recordLock);
        // Swapped out so that Release runs without the lock: it can wake a Send waiting for a
        // buffer, whose sample then needs the lock in Record.
        held.swap(m_held);
    }
    for (IMediaSample* s : held) s->Release();
}

std::vector<RecordedSample> CTestSink::Samples() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_samples;
}

std::vector<BYTE> CTestSink::AllBytes() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    std::vector<BYTE> all;
    for (const auto& s : m_samples) all.insert(all.end(), s.bytes.begin(), s.bytes.end());
    return all;
}

int CTestSink::EndOfStreamCount() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_endOfStream;
}

int CTestSink::BeginFlushCount() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_beginFlush;
}

int CTestSink::EndFlushCount() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_endFlush;
}

int CTestSink::NewSegmentCount() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    return m_newSegment;
}

bool CTestSink::WaitForEndOfStream(int count, int msTimeout) {
    std::unique_lock<std::mutex> lock(m_recordLock);
    // The wait gives up the lock so that EndOfStream can count. Arrivals since the last
    // ClearRecord satisfy it at once.
    return m_recordChanged.wait_for(lock, std::chrono::milliseconds(msTimeout),
                                    [&] { return m_endOfStream >= count; });
}

void CTestSink::ClearRecord() {
    std::lock_guard<std::mutex> lock(m_recordLock);
    m_samples.clear();
    // Held samples are not touched; they stay until ReleaseHeld.
    m_endOfStream = m_beginFlush = m_endFlush = m_newSegment = 0;
}
