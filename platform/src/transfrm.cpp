// The transform filter: its two pins, their media-type checks, and the receive path that
// hands each sample to the derived filter's Transform.
#include "transfrm.h"

#include <cstring>
#include <new>

#include "objbase.h"
#include "wstring.h"

namespace {

// Both pins' QueryId return their names through this. The copy comes from the COM task allocator,
// so the caller owns it and frees it with CoTaskMemFree.
HRESULT CopyId(const WCHAR* id, LPWSTR* out) {
    if (!out) return E_POINTER;
    // The extra character is the terminator: "In" takes three characters, not two.
    size_t bytes = (std::char_traits<WCHAR>::length(id) + 1) * sizeof(WCHAR);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::memcpy(*out, id, bytes);
    return S_OK;
}

}  // namespace

// ---------------------------------------------------------------------------------------
CTransformInputPin::CTransformInputPin(const char* pObjectName, CTransformFilter* pTransformFilter,
                                       HRESULT* phr, LPCWSTR pName)
    : CBaseInputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

STDMETHODIMP CTransformInputPin::QueryId(LPWSTR* Id) { return CopyId(WSTR("In"), Id); }

// The derived filter can veto the peer before the base class examines it.
HRESULT CTransformInputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_INPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CheckConnect(pPin);
}

HRESULT CTransformInputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_INPUT);
    return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseInputPin::CompleteConnect(pReceivePin);
}

// Only S_OK accepts a type. S_FALSE from CheckInputType is also a refusal, which is why the test
// is not FAILED.
HRESULT CTransformInputPin::CheckMediaType(const CMediaType* mtIn) {
    HRESULT hr = m_pTransformFilter->CheckInputType(mtIn);
    if (hr != S_OK) return hr;
    // With the output already connected, the new input must still transform into it.
    CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
    if (out && out->IsConnected())
        return m_pTransformFilter->CheckTransform(mtIn, &out->CurrentMediaType());
    return S_OK;
}

// The base pin takes the type first, so the filter is told only of a type that the pin accepted.
HRESULT CTransformInputPin::SetMediaType(const CMediaType* mt) {
    HRESULT hr = CBasePin::SetMediaType(mt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_INPUT, mt);
}

// Holds the receive lock through the whole transform and delivery, which is what lets Stop wait
// for a sample in progress. A base result other than S_OK, even a success code, keeps the sample
// from the filter.
STDMETHODIMP CTransformInputPin::Receive(IMediaSample* pSample) {
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CBaseInputPin::Receive(pSample);
    if (hr == S_OK) hr = m_pTransformFilter->Receive(pSample);
    return hr;
}

STDMETHODIMP CTransformInputPin::EndOfStream() {
    // The same lock as Receive, so the end of stream cannot overtake a sample still being
    // transformed.
    CAutoLock lock(&m_pTransformFilter->m_csReceive);
    HRESULT hr = CheckStreaming();
    if (hr == S_OK) hr = m_pTransformFilter->EndOfStream();
    return hr;
}

STDMETHODIMP CTransformInputPin::BeginFlush() {
    // Takes the filter lock and not the receive lock: a streaming thread blocked downstream inside
    // Receive holds the latter, and the flush has to get past it to unblock that thread.
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
    if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
    // The input pin enters the flush before downstream is told; EndFlush goes the other way, so
    // downstream has left the flush before this pin does.
    HRESULT hr = CBaseInputPin::BeginFlush();
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->BeginFlush();
}

STDMETHODIMP CTransformInputPin::EndFlush() {
    CAutoLock lock(&m_pTransformFilter->m_csFilter);
    CTransformOutputPin* out = m_pTransformFilter->m_pOutput;
    if (!IsConnected() || !out || !out->IsConnected()) return VFW_E_NOT_CONNECTED;
    HRESULT hr = m_pTransformFilter->EndFlush();
    if (FAILED(hr)) return hr;
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CTransformInputPin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                            double dRate) {
    CBasePin::NewSegment(tStart, tStop, dRate);
    return m_pTransformFilter->NewSegment(tStart, tStop, dRate);
}

// ---------------------------------------------------------------------------------------
CTransformOutputPin::CTransformOutputPin(const char* pObjectName,
                                         CTransformFilter* pTransformFilter, HRESULT* phr,
                                         LPCWSTR pName)
    : CBaseOutputPin(pObjectName, pTransformFilter, &pTransformFilter->m_csFilter, phr, pName),
      m_pTransformFilter(pTransformFilter) {}

STDMETHODIMP CTransformOutputPin::QueryId(LPWSTR* Id) { return CopyId(WSTR("Out"), Id); }

// The order of tests matters: without a connected input the derived filter is not consulted at
// all.
HRESULT CTransformOutputPin::CheckConnect(IPin* pPin) {
    // The output type is derived from the input type: the input connects first.
    CTransformInputPin* in = m_pTransformFilter->m_pInput;
    if (!in || !in->IsConnected()) return E_UNEXPECTED;
    HRESULT hr = m_pTransformFilter->CheckConnect(PINDIR_OUTPUT, pPin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CheckConnect(pPin);
}

HRESULT CTransformOutputPin::BreakConnect() {
    m_pTransformFilter->BreakConnect(PINDIR_OUTPUT);
    return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pReceivePin) {
    HRESULT hr = m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
    if (FAILED(hr)) return hr;
    return CBaseOutputPin::CompleteConnect(pReceivePin);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) {
    return m_pTransformFilter->DecideBufferSize(pAlloc, pProp);
}

// An output type is judged only as a pair with the input's current type, so the same type can be
// accepted or refused depending on what is connected upstream.
HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* mtOut) {
    CTransformInputPin* in = m_pTransformFilter->m_pInput;
    if (!in || !in->IsConnected()) return VFW_E_NOT_CONNECTED;
    return m_pTransformFilter->CheckTransform(&in->CurrentMediaType(), mtOut);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* pmt) {
    HRESULT hr = CBasePin::SetMediaType(pmt);
    if (FAILED(hr)) return hr;
    return m_pTransformFilter->SetMediaType(PINDIR_OUTPUT, pmt);
}

HRESULT CTransformOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
    CTransformInputPin* in = m_pTransformFilter->m_pInput;
    // This is a success code that ends an enumeration of types, so an unconnected input looks like
    // an empty list and not like an error.
    if (!in || !in->IsConnected()) return VFW_S_NO_MORE_ITEMS;
    return m_pTransformFilter->GetMediaType(iPosition, pMediaType);
}

// ---------------------------------------------------------------------------------------
CTransformFilter::CTransformFilter(const char* pName, LPUNKNOWN pUnk, REFCLSID clsid)
    : CBaseFilter(pName, pUnk, &m_csFilter, clsid) {
    HRESULT hr = S_OK;
    // The allocations do not throw; a failed one leaves a null pin, which is why other methods
    // test the pointers before use.
    m_pInput =
        new (std::nothrow) CTransformInputPin("Transform input pin", this, &hr, WSTR("XForm In"));
    m_pOutput = new (std::nothrow)
        CTransformOutputPin("Transform output pin", this, &hr, WSTR("XForm Out"));
}

CTransformFilter::~CTransformFilter() {
    delete m_pInput;
    delete m_pOutput;
}

int CTransformFilter::GetPinCount() { return 2; }

// Index 0 is the input and 1 the output, matching GetPinCount; other indexes give null.
CBasePin* CTransformFilter::GetPin(int n) {
    if (n == 0) return m_pInput;
    if (n == 1) return m_pOutput;
    return nullptr;
}

// Resolves the same names that the pins' QueryId hands out, and leaves other names to the base
// class. The result is null on failure, including a null Id.
STDMETHODIMP CTransformFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (!ppPin) return E_POINTER;
    *ppPin = nullptr;
    if (!Id) return E_POINTER;
    WString id(Id);
    CBasePin* pin = nullptr;
    if (id == WSTR("In"))
        pin = m_pInput;
    else if (id == WSTR("Out"))
        pin = m_pOutput;
    if (!pin) return CBaseFilter::FindPin(Id, ppPin);
    *ppPin = pin;
    // The caller receives its own reference and must release it.
    pin->AddRef();
    return S_OK;
}

STDMETHODIMP CTransformFilter::Stop() {
    CAutoLock lockFilter(&m_csFilter);
    if (m_State == State_Stopped) return S_OK;
    // Pause calls StartStreaming only with both pins connected, so here there is no streaming to
    // stop and the state is simply reset.
    if (!m_pInput || !m_pInput->IsConnected() || !m_pOutput || !m_pOutput->IsConnected()) {
        m_State = State_Stopped;
        m_bEOSDelivered = false;
        return S_OK;
    }
    // Refuse input first, then wait for the streaming thread to leave Receive.
    m_pInput->Inactive();
    // Locks are taken in the order filter, then receive, as in Pause. Held to the end, this one
    // keeps StopStreaming from overlapping a Transform.
    CAutoLock lockReceive(&m_csReceive);
    m_pOutput->Inactive();
    HRESULT hr = StopStreaming();
    // The filter counts as stopped even if StopStreaming failed; the caller still gets that error.
    m_State = State_Stopped;
    m_bEOSDelivered = false;
    return hr;
}

// Handles three cases before the base class changes state: no input, an input without an output,
// and both connected. In the last, StartStreaming runs only when leaving the stopped state, so
// going from running to paused does not start it again.
STDMETHODIMP CTransformFilter::Pause() {
    CAutoLock lockFilter(&m_csFilter);
    HRESULT hr = S_OK;
    bool inConnected = m_pInput && m_pInput->IsConnected();
    bool outConnected = m_pOutput && m_pOutput->IsConnected();
    if (!inConnected) {
        // Nothing will ever arrive: tell downstream at once so it does not wait.
        if (outConnected && !m_bEOSDelivered) {
            m_pOutput->DeliverEndOfStream();
            // Remembered so that a repeated Pause does not send a second end of stream; Stop
            // clears it.
            m_bEOSDelivered = true;
        }
    } else if (!outConnected) {
        m_bEOSDelivered = false;
    } else if (m_State == State_Stopped) {
        CAutoLock lockReceive(&m_csReceive);
        hr = StartStreaming();
    }
    // StartStreaming has already succeeded by now; if it failed, the base transition is skipped.
    if (SUCCEEDED(hr)) hr = CBaseFilter::Pause();
    // A skip from before the pause must not mark the first sample after it as a discontinuity.
    m_bSampleSkipped = false;
    m_bQualityChanged = false;
    return hr;
}

// A derived filter must override this, or Receive fails on every sample that reaches it.
HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) { return E_UNEXPECTED; }

// Defaults for optional hooks: they accept everything, so a derived filter overrides just those it
// needs. AlterQuality differs, answering S_FALSE.
HRESULT CTransformFilter::StartStreaming() { return S_OK; }
HRESULT CTransformFilter::StopStreaming() { return S_OK; }
HRESULT CTransformFilter::AlterQuality(Quality) { return S_FALSE; }
HRESULT CTransformFilter::SetMediaType(PIN_DIRECTION, const CMediaType*) { return S_OK; }
HRESULT CTransformFilter::CheckConnect(PIN_DIRECTION, IPin*) { return S_OK; }
HRESULT CTransformFilter::BreakConnect(PIN_DIRECTION) { return S_OK; }
HRESULT CTransformFilter::CompleteConnect(PIN_DIRECTION, IPin*) { return S_OK; }

// Gets an output buffer, has Transform fill it, then delivers or drops it. Transform's result
// decides: S_OK delivers, another success code such as S_FALSE drops the sample, and a failure is
// returned upstream. The output reference is released on each path.
HRESULT CTransformFilter::Receive(IMediaSample* pSample) {
    IMediaSample* pOut = nullptr;
    HRESULT hr = InitializeOutputSample(pSample, &pOut);
    if (FAILED(hr)) return hr;
    hr = Transform(pSample, pOut);
    if (FAILED(hr)) {
        pOut->Release();
        return hr;
    }
    if (hr == S_OK) {
        hr = m_pOutput->Deliver(pOut);
        m_bSampleSkipped = false;
    } else {
        // Skipped: the next delivered sample is marked as a discontinuity.
        m_bSampleSkipped = true;
        m_bQualityChanged = true;
        // A dropped sample is reported as S_OK, since S_FALSE from Receive would tell upstream to
        // stop sending.
        hr = S_OK;
    }
    pOut->Release();
    return hr;
}

// Obtains a delivery buffer and copies the input's timing and flags onto it. On success the caller
// owns one reference to the output sample.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* pSample,
                                                 IMediaSample** ppOutSample) {
    if (!pSample || !ppOutSample) return E_POINTER;
    *ppOutSample = nullptr;
    REFERENCE_TIME tStart = 0, tStop = 0;
    // GetTime has three outcomes: S_OK gives both times, another success code gives a start
    // without a stop, and a failure gives neither. The two flags below keep these apart, so an
    // unset time is passed on as null and not as 0.
    HRESULT hrTime = pSample->GetTime(&tStart, &tStop);
    bool hasTime = SUCCEEDED(hrTime);
    bool hasStop = hrTime == S_OK;
    DWORD flags = 0;
    if (m_bSampleSkipped) flags |= AM_GBF_PREVFRAMESKIPPED;
    if (pSample->IsSyncPoint() != S_OK) flags |= AM_GBF_NOTASYNCPOINT;

    IMediaSample* pOut = nullptr;
    HRESULT hr = m_pOutput->GetDeliveryBuffer(&pOut, hasTime ? &tStart : nullptr,
                                              hasStop ? &tStop : nullptr, flags);
    if (FAILED(hr)) return hr;
    // Guards against success without a buffer, so Receive can use the pointer unchecked.
    if (!pOut) return E_UNEXPECTED;

    // Each property is set explicitly, even when absent on the input, because a pooled buffer may
    // still carry values from its previous use.
    pOut->SetTime(hasTime ? &tStart : nullptr, hasStop ? &tStop : nullptr);
    pOut->SetSyncPoint(pSample->IsSyncPoint() == S_OK);
    pOut->SetDiscontinuity(pSample->IsDiscontinuity() == S_OK || m_bSampleSkipped);
    pOut->SetPreroll(pSample->IsPreroll() == S_OK);
    LONGLONG mStart = 0, mStop = 0;
    if (SUCCEEDED(pSample->GetMediaTime(&mStart, &mStop)))
        pOut->SetMediaTime(&mStart, &mStop);
    else
        pOut->SetMediaTime(nullptr, nullptr);
    *ppOutSample = pOut;
    return S_OK;
}

HRESULT CTransformFilter::EndOfStream() {
    HRESULT hr = S_OK;
    if (m_pOutput && m_pOutput->IsConnected()) hr = m_pOutput->DeliverEndOfStream();
    // Set even when no output is connected, so a later Pause does not send the end of stream
    // again.
    m_bEOSDelivered = true;
    return hr;
}

HRESULT CTransformFilter::BeginFlush() {
    if (m_pOutput && m_pOutput->IsConnected()) return m_pOutput->DeliverBeginFlush();
    return S_OK;
}

HRESULT CTransformFilter::EndFlush() {
    if (m_pOutput && m_pOutput->IsConnected()) return m_pOutput->DeliverEndFlush();
    return S_OK;
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    if (m_pOutput && m_pOutput->IsConnected())
        return m_pOutput->DeliverNewSegment(tStart, tStop, dRate);
    return S_OK;
}
