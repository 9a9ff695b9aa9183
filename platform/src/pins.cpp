// The base pins: connection and media-type agreement, the input pin's sample delivery
// and the output pin's allocator.
#include <cstring>
#include <new>

#include "amfilter.h"
#include "objbase.h"

// ---------------------------------------------------------------------------------------
CBasePin::CBasePin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT*,
                   LPCWSTR pName, PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr),
      m_pName(pName ? pName : WSTR("")),
      m_dir(dir),
      m_pLock(pLock),
      m_pFilter(pFilter) {}

// The connected pin is held by a counted reference while the connection lasts; this returns it if
// nobody disconnected first.
CBasePin::~CBasePin() {
    if (m_Connected) m_Connected->Release();
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin lives as long as its filter.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }
// References to the pin are counted on the filter, so releasing a pin does not delete the pin
// itself.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

// Starts a connection from this side. The caller's type may be missing or partial: a null pmt
// leaves the local type blank, and its null GUIDs then match every candidate in TryMediaTypes.
STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
    if (!pReceivePin) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    CMediaType partial;
    if (pmt) {
        HRESULT hr = partial.Set(*pmt);
        if (FAILED(hr)) return hr;
    }
    return AgreeMediaType(pReceivePin, &partial);
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
    // A complete type is tried as it stands.
    if (pmt && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);

    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int round = 0; round < 2; ++round) {
        // Picks whose list is tried in each round. With m_bTryMyTypesFirst true, round 0 uses this
        // pin's types and round 1 the other pin's; with it false, the two swap.
        bool mine = (round == 0) == m_bTryMyTypesFirst;
        IEnumMediaTypes* pEnum = nullptr;
        HRESULT hr = mine ? EnumMediaTypes(&pEnum) : pReceivePin->EnumMediaTypes(&pEnum);
        if (FAILED(hr) || !pEnum) continue;
        hr = TryMediaTypes(pReceivePin, pmt, pEnum);
        pEnum->Release();
        if (SUCCEEDED(hr)) return S_OK;
        // Keep a specific reason over the generic ones.
        if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED) hrFailure = hr;
    }
    return hrFailure;
}

// Walks one enumerator and tries each candidate that fits the partial type, stopping at the first
// that connects. The enumerator stays the caller's to release.
HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
    // S_OK stands for "no candidate tried yet" and becomes VFW_E_NO_ACCEPTABLE_TYPES at the end.
    HRESULT hrFailure = S_OK;
    pEnum->Reset();
    for (;;) {
        AM_MEDIA_TYPE* pCandidate = nullptr;
        ULONG fetched = 0;
        if (pEnum->Next(1, &pCandidate, &fetched) != S_OK || fetched != 1 || !pCandidate) {
            DeleteMediaType(pCandidate);
            break;
        }
        CMediaType candidate;
        HRESULT hr = candidate.Set(*pCandidate);
        // The enumerator's structure is freed as soon as the local copy is made, so no exit from
        // the rest of the loop body has to remember it.
        DeleteMediaType(pCandidate);
        if (FAILED(hr)) return hr;
        if (pmt && !candidate.MatchesPartial(pmt)) continue;
        hr = AttemptConnection(pReceivePin, &candidate);
        if (SUCCEEDED(hr)) return S_OK;
        // The first failure is kept whatever it is; after that only a specific one replaces it.
        // E_FAIL followed by E_OUTOFMEMORY reports E_OUTOFMEMORY, and the reverse order does too.
        if (hrFailure == S_OK ||
            (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED))
            hrFailure = hr;
    }
    return hrFailure == S_OK ? VFW_E_NO_ACCEPTABLE_TYPES : hrFailure;
}

// Makes one try with one type: check the peer, check the type, record both, have the peer accept,
// then complete. Each failure undoes what was done, so TryMediaTypes can go straight on to its
// next candidate.
HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        // CheckConnect in a derived pin may already have taken hold of something, as
        // CBaseOutputPin does with the input interface, so even this early exit calls
        // BreakConnect.
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    // Only S_OK accepts a type. S_FALSE is a success code but means refusal here, and is turned
    // into an error so that callers testing with SUCCEEDED do not take it for a connection.
    if (hr != S_OK) {
        BreakConnect();
        return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    m_Connected = pReceivePin;
    m_Connected->AddRef();
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
        hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
        if (SUCCEEDED(hr)) {
            // Completion comes after the peer has accepted, since an output pin negotiates the
            // allocator here with a pin that is already connected.
            hr = CompleteConnect(pReceivePin);
            if (SUCCEEDED(hr)) return S_OK;
            // The peer regards itself as connected by now and has to be told to let go; in the
            // other failures it holds no connection to undo.
            pReceivePin->Disconnect();
        }
    }
    // Undo: the receiving side refused or completion failed.
    m_Connected->Release();
    m_Connected = nullptr;
    FreeMediaType(m_mt);
    // FreeMediaType leaves the GUIDs in place; this blanks them too, so no refused type lingers in
    // m_mt.
    m_mt.InitMediaType();
    // On this path m_Connected is already null, whereas DisconnectInternal calls BreakConnect with
    // it still set. An override must cope with both.
    BreakConnect();
    return SUCCEEDED(hr) ? E_FAIL : hr;
}

// The accepting half of AttemptConnection, called by the connecting pin. It runs the same checks
// on its own copy of the type but proposes no alternative: the connector moves on to another type
// if this one is refused.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
    if (!pConnector || !pmt) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected) return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType mt;
    hr = mt.Set(*pmt);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(&mt);
    if (hr != S_OK) {
        BreakConnect();
        return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr)) return S_OK;
    }
    m_Connected->Release();
    m_Connected = nullptr;
    FreeMediaType(m_mt);
    m_mt.InitMediaType();
    BreakConnect();
    return hr;
}

// Does the work without taking the lock or testing for the stopped state; Disconnect does both
// first. S_FALSE means there was nothing to disconnect, and a failing BreakConnect leaves the
// connection and its type in place.
HRESULT CBasePin::DisconnectInternal() {
    if (!m_Connected) return S_FALSE;
    HRESULT hr = BreakConnect();
    if (FAILED(hr)) return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    FreeMediaType(m_mt);
    m_mt.InitMediaType();
    return S_OK;
}

STDMETHODIMP CBasePin::Disconnect() {
    CAutoLock lock(m_pLock);
    if (!IsStopped()) return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

// Hands out a new reference that the caller must release. When unconnected, the result is set to
// null along with the error.
STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
    if (!pPin) return E_POINTER;
    IPin* p = m_Connected;
    *pPin = p;
    if (!p) return VFW_E_NOT_CONNECTED;
    p->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    CAutoLock lock(m_pLock);
    if (!m_Connected) {
        // A zeroed structure has no format block and no pUnk, so a caller that runs FreeMediaType
        // on it regardless does no harm.
        std::memset(pmt, 0, sizeof *pmt);
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    pInfo->pFilter = m_pFilter;
    // The filter pointer in the structure carries its own reference, which the caller has to
    // release.
    if (m_pFilter) m_pFilter->AddRef();
    // A longer name is cut to leave room for the terminator: if MAX_PIN_NAME is 128, at most 127
    // characters are copied and the zero lands at index 127 or before.
    size_t n = m_pName.size() < MAX_PIN_NAME - 1 ? m_pName.size() : MAX_PIN_NAME - 1;
    std::memcpy(pInfo->achName, m_pName.data(), n * sizeof(WCHAR));
    pInfo->achName[n] = 0;
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
    if (!pPinDir) return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) {
    if (!Id) return E_POINTER;
    // The identifier is the pin's name, terminator included: "Out" takes four WCHARs. The caller
    // frees it with CoTaskMemFree.
    size_t bytes = (m_pName.size() + 1) * sizeof(WCHAR);
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*Id) return E_OUTOFMEMORY;
    std::memcpy(*Id, m_pName.c_str(), bytes);
    return S_OK;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    CMediaType mt;
    HRESULT hr = mt.Set(*pmt);
    if (FAILED(hr)) return hr;
    hr = CheckMediaType(&mt);
    // Any answer but S_OK, errors included, becomes S_FALSE: the question was answered, and the
    // answer is no.
    return hr == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
    if (!ppEnum) return E_POINTER;
    auto* e = new (std::nothrow) CEnumMediaTypes(this);
    *ppEnum = e;
    return e ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
    if (!pmt) return E_POINTER;
    return m_mt.Set(*pmt);
}

// Two pins connect only if their directions differ, so output to output fails here before any type
// is looked at.
HRESULT CBasePin::CheckConnect(IPin* pPin) {
    PIN_DIRECTION pd;
    HRESULT hr = pPin->QueryDirection(&pd);
    if (FAILED(hr)) return hr;
    return pd == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin*) { return S_OK; }

// The base pin offers no types of its own. VFW_S_NO_MORE_ITEMS is a success code, so a caller has
// to compare with S_OK to notice the end of the list.
HRESULT CBasePin::GetMediaType(int iPosition, CMediaType*) {
    return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

// ---------------------------------------------------------------------------------------
CBaseInputPin::CBaseInputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                             HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
    if (m_pAllocator) m_pAllocator->Release();
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
    if (!ppAllocator) return E_POINTER;
    CAutoLock lock(m_pLock);
    // The allocator is made on first request and kept, so later calls return the same one until
    // NotifyAllocator or BreakConnect replaces or drops it.
    if (!m_pAllocator) {
        HRESULT hr = S_OK;
        auto* alloc = new (std::nothrow) CMemAllocator("CMemAllocator", nullptr, &hr);
        if (!alloc) return E_OUTOFMEMORY;
        void* p = nullptr;
        hr = alloc->NonDelegatingQueryInterface(IID_IMemAllocator, &p);
        if (FAILED(hr)) {
            delete alloc;
            return hr;
        }
        // The reference gained by the query belongs to m_pAllocator; the AddRef below is the
        // caller's.
        m_pAllocator = static_cast<IMemAllocator*>(p);
    }
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
    if (!pAllocator) return E_POINTER;
    CAutoLock lock(m_pLock);
    // Taken before the old one is released because both may be the same object:
    // CBaseOutputPin::DecideAllocator first offers back the very allocator that GetAllocator
    // supplied.
    pAllocator->AddRef();
    if (m_pAllocator) m_pAllocator->Release();
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly != FALSE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// Decides whether a sample may be taken now. Flushing gives S_FALSE, which tells the sender to
// stop without reporting an error; the other refusals are failures.
HRESULT CBaseInputPin::CheckStreaming() {
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    if (IsStopped()) return VFW_E_WRONG_STATE;
    if (m_bFlushing) return S_FALSE;
    if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

// Only checks the state; the sample's contents are not touched here.
STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
    if (!pSample) return E_POINTER;
    return CheckStreaming();
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples,
                                            LONG* nSamplesProcessed) {
    if (!pSamples || !nSamplesProcessed) return E_POINTER;
    HRESULT hr = S_OK;
    *nSamplesProcessed = 0;
    while (nSamples-- > 0) {
        // The count of accepted samples is also the index of the next one. If the third of five
        // returns S_FALSE, the loop ends with a count of 2 and S_FALSE as the result. A zero or
        // negative nSamples gives S_OK and a count of 0.
        hr = Receive(pSamples[*nSamplesProcessed]);
        if (hr != S_OK) break;
        ++*nSamplesProcessed;
    }
    return hr;
}

// S_OK means that Receive might block, the cautious answer for a pin that does not know what a
// derived Receive does.
STDMETHODIMP CBaseInputPin::ReceiveCanBlock() { return S_OK; }

STDMETHODIMP CBaseInputPin::BeginFlush() {
    m_bFlushing = true;
    return S_OK;
}

// Ending a flush also forgets an earlier run-time error, so CheckStreaming lets samples through
// again.
STDMETHODIMP CBaseInputPin::EndFlush() {
    m_bFlushing = false;
    m_bRunTimeError = false;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::CheckConnect(IPin* pPin) { return CBasePin::CheckConnect(pPin); }

HRESULT CBaseInputPin::Inactive() {
    m_bRunTimeError = false;
    m_bFlushing = false;
    // An input pin without an allocator stops successfully; the output pin's version reports
    // VFW_E_NO_ALLOCATOR instead.
    if (m_pAllocator) return m_pAllocator->Decommit();
    return S_OK;
}

// ---------------------------------------------------------------------------------------
CBaseOutputPin::CBaseOutputPin(const char* pObjectName, CBaseFilter* pFilter, CCritSec* pLock,
                               HRESULT* phr, LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
    if (m_pAllocator) m_pAllocator->Release();
    if (m_pInputPin) m_pInputPin->Release();
}

// Beyond the direction test, the peer must offer IMemInputPin. The pointer is kept because
// CompleteConnect and Deliver use it, and BreakConnect gives it back.
HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr)) return hr;
    void* p = nullptr;
    hr = pPin->QueryInterface(IID_IMemInputPin, &p);
    if (FAILED(hr) || !p) return E_NOINTERFACE;
    if (m_pInputPin) m_pInputPin->Release();
    m_pInputPin = static_cast<IMemInputPin*>(p);
    return S_OK;
}

// Relies on CheckConnect having stored the input interface. The allocator agreed on goes straight
// into m_pAllocator.
HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
    if (!m_pInputPin) return E_UNEXPECTED;
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::BreakConnect() {
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

// Settles on an allocator that both pins will use. On success *ppAlloc holds a reference for the
// caller; on failure it is null.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
    if (!pPin || !ppAlloc) return E_POINTER;
    if (*ppAlloc) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    ALLOCATOR_PROPERTIES prop{};
    // The result is ignored because a pin may have no wishes, as CBaseInputPin answers E_NOTIMPL;
    // the zeros then stand, with the alignment raised to 1.
    pPin->GetAllocatorRequirements(&prop);
    if (prop.cbAlign == 0) prop.cbAlign = 1;

    auto drop = [&]() {
        if (*ppAlloc) (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    };
    // Sizes the allocator in *ppAlloc and hands it downstream; on failure it is let go.
    auto settle = [&]() {
        // Each attempt works on a copy, so changes DecideBufferSize makes for the first allocator
        // do not carry over to the second.
        ALLOCATOR_PROPERTIES request = prop;
        HRESULT result = DecideBufferSize(*ppAlloc, &request);
        if (SUCCEEDED(result)) result = pPin->NotifyAllocator(*ppAlloc, FALSE);
        if (FAILED(result)) drop();
        return result;
    };

    // The downstream pin's allocator first, then one of our own.
    HRESULT hr = pPin->GetAllocator(ppAlloc);
    if (SUCCEEDED(hr) && *ppAlloc && SUCCEEDED(settle())) return S_OK;
    // Covers a GetAllocator that failed yet left a pointer behind. After a failed settle the
    // pointer is already null and this does nothing.
    drop();
    hr = InitAllocator(ppAlloc);
    if (FAILED(hr)) {
        drop();
        return hr;
    }
    return settle();
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) {
    if (!ppAlloc) return E_POINTER;
    HRESULT hr = S_OK;
    auto* alloc = new (std::nothrow) CMemAllocator("CMemAllocator", nullptr, &hr);
    if (!alloc) return E_OUTOFMEMORY;
    void* p = nullptr;
    hr = alloc->NonDelegatingQueryInterface(IID_IMemAllocator, &p);
    if (FAILED(hr)) {
        delete alloc;
        return hr;
    }
    *ppAlloc = static_cast<IMemAllocator*>(p);
    return S_OK;
}

// Commits the allocator so that buffers can be handed out. An unconnected pin has none and returns
// VFW_E_NO_ALLOCATOR, which the caller must be ready for.
HRESULT CBaseOutputPin::Active() {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    m_bRunTimeError = false;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    // Decommitting also wakes a thread waiting in GetBuffer, which then fails instead of holding
    // up the stop.
    return m_pAllocator->Decommit();
}

// The wait for a free buffer, if any, happens inside the allocator. On success the caller owns a
// reference to the sample and must release it after delivery.
HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
    if (!ppSample) return E_POINTER;
    *ppSample = nullptr;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

// Passes the peer's answer back unchanged, so a sender should stop on anything but S_OK; S_FALSE
// from a flushing pin is not an error. The sample is not released here.
HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
    if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(pSample);
}

// Stream control goes through the peer's IPin in m_Connected, while samples go through
// m_pInputPin. The flush and segment calls below take the same route.
HRESULT CBaseOutputPin::DeliverEndOfStream() {
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop,
                                          double dRate) {
    if (!m_Connected) return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(tStart, tStop, dRate);
}
