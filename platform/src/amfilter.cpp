// The base filter: its state changes, clock and graph membership, and the enumerators of
// its pins and of a pin's media types.
#include "amfilter.h"

#include <cstring>
#include <new>

#include "objbase.h"

namespace {

// Copies at most cap - 1 characters and then terminates, so a long name is cut instead of
// overrunning dst. With cap 4, "Audio" becomes "Aud" plus the terminator. cap must be at least 1,
// because cap - 1 is unsigned and would wrap at 0.
void CopyName(WCHAR* dst, size_t cap, const WString& name) {
    size_t n = name.size() < cap - 1 ? name.size() : cap - 1;
    std::memcpy(dst, name.data(), n * sizeof(WCHAR));
    dst[n] = 0;
}

// A null name becomes an empty string, since a string cannot be built from a null pointer.
WString NameOf(LPCWSTR p) { return p ? WString(p) : WString(); }

}  // namespace

// ---------------------------------------------------------------------------------------
CEnumPins::CEnumPins(CBaseFilter* pFilter, size_t position)
    : m_pFilter(pFilter), m_Position(position), m_Version(pFilter->GetPinVersion()) {
    // The enumerator keeps its filter alive, because each later call goes back to the filter for
    // its pins and version.
    m_pFilter->AddRef();
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IEnumPins || riid == IID_IUnknown)
        return GetInterface(static_cast<IEnumPins*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CEnumPins::Release() {
    // The result is kept in a local, because m_cRef no longer exists once the object has deleted
    // itself.
    LONG left = --m_cRef;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

// Hands out up to cPins pins, each with a reference the caller must release. With four pins and
// the position at 2, a request for three stores two, sets the count to 2 and returns S_FALSE.
STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
    if (!ppPins) return E_POINTER;
    // A caller asking for more than one pin must take the count, or it could not tell how many
    // entries of a short result are filled.
    if (!pcFetched && cPins > 1) return E_INVALIDARG;
    // The position is an index into the pin list as it was when the version was read. After a
    // change it may point at another pin, so the caller has to Reset first.
    if (m_Version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    int count = m_pFilter->GetPinCount();
    // A negative pin count is taken as zero, since the cast to size_t would otherwise turn it into
    // a huge limit.
    while (fetched < cPins && m_Position < static_cast<size_t>(count > 0 ? count : 0)) {
        CBasePin* pin = m_pFilter->GetPin(static_cast<int>(m_Position++));
        if (!pin) break;
        ppPins[fetched] = pin;
        pin->AddRef();
        ++fetched;
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
    if (m_Version != m_pFilter->GetPinVersion()) return VFW_E_ENUM_OUT_OF_SYNC;
    size_t count = static_cast<size_t>(m_pFilter->GetPinCount());
    // Skipping exactly to the end still succeeds; going past it parks the position at the end.
    // From position 1 of four pins, Skip(3) gives S_OK and Skip(5) gives S_FALSE, both leaving
    // position 4.
    if (m_Position + cPins > count) {
        m_Position = count;
        return S_FALSE;
    }
    m_Position += cPins;
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
    // Taking the current version along with position zero is what makes an out-of-sync enumerator
    // usable again.
    m_Version = m_pFilter->GetPinVersion();
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
    if (!ppEnum) return E_POINTER;
    // The copy continues from the same position and takes its own reference on the filter, so
    // either enumerator may be released first.
    auto* e = new (std::nothrow) CEnumPins(m_pFilter, m_Position);
    if (!e) return E_OUTOFMEMORY;
    *ppEnum = e;
    return S_OK;
}

// ---------------------------------------------------------------------------------------
CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, int position)
    : m_pPin(pPin), m_Position(position) {
    // The pin is asked for its types one at a time during enumeration, so it must outlive the
    // enumerator.
    m_pPin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown)
        return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
    LONG left = --m_cRef;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

// The number of types is not known beforehand: the pin is asked for index after index until it
// declines. Each returned structure is a separate allocation that the caller must free.
STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes,
                                   ULONG* pcFetched) {
    if (!ppMediaTypes) return E_POINTER;
    if (!pcFetched && cMediaTypes > 1) return E_INVALIDARG;
    ULONG fetched = 0;
    while (fetched < cMediaTypes) {
        CMediaType mt;
        HRESULT hr = m_pPin->GetMediaType(m_Position, &mt);
        // The test is for S_OK and not for SUCCEEDED, because a pin may signal the end of its list
        // with a success code such as VFW_S_NO_MORE_ITEMS.
        if (hr != S_OK) break;
        ++m_Position;
        AM_MEDIA_TYPE* copy = CreateMediaType(&mt);
        if (!copy) {
            // Copies already stored stay with the caller, who needs this count to free them.
            if (pcFetched) *pcFetched = fetched;
            return E_OUTOFMEMORY;
        }
        ppMediaTypes[fetched++] = copy;
    }
    if (pcFetched) *pcFetched = fetched;
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

// Advances by probing the pin, since there is no count to compare with. If the pin offers two
// types, Skip(3) from the start returns S_FALSE with the position at 2. Skip(0) succeeds without
// asking the pin.
STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
    while (cMediaTypes--) {
        CMediaType mt;
        if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) return S_FALSE;
        ++m_Position;
    }
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
    m_Position = 0;
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
    if (!ppEnum) return E_POINTER;
    auto* e = new (std::nothrow) CEnumMediaTypes(m_pPin, m_Position);
    if (!e) return E_OUTOFMEMORY;
    *ppEnum = e;
    return S_OK;
}

// ---------------------------------------------------------------------------------------
CBaseFilter::CBaseFilter(const char* pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_clsid(clsid), m_pLock(pLock) {}

// The HRESULT pointer is accepted for callers that pass one, but nothing is written through it.
CBaseFilter::CBaseFilter(const char* pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid,
                         HRESULT*)
    : CBaseFilter(pName, pUnk, pLock, clsid) {}

CBaseFilter::~CBaseFilter() {
    // The clock is the one interface the filter owns a reference to; the graph and its event sink
    // are borrowed and must not be released here.
    if (m_pClock) m_pClock->Release();
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
    if (riid == IID_IAMovieSetup) return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    // IUnknown is left to the base class, which answers with the inner, non-delegating object that
    // aggregation relies on.
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
    if (!pClsID) return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

// The timeout is ignored: the current state is reported at once, without waiting for a transition.
STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* State) {
    if (!State) return E_POINTER;
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
    CAutoLock lock(m_pLock);
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot destroy it in between.
    if (pClock) pClock->AddRef();
    if (m_pClock) m_pClock->Release();
    m_pClock = pClock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
    if (!pClock) return E_POINTER;
    // The lock keeps SetSyncSource from releasing the clock between the copy and the AddRef.
    // Having no clock is a success that returns null.
    CAutoLock lock(m_pLock);
    *pClock = m_pClock;
    if (m_pClock) m_pClock->AddRef();
    return S_OK;
}

// A failing pin does not end the loop: the remaining connected pins are still made inactive and
// the filter ends up stopped. The first error is the one returned.
STDMETHODIMP CBaseFilter::Stop() {
    CAutoLock lock(m_pLock);
    HRESULT hr = S_OK;
    if (m_State != State_Stopped) {
        int n = GetPinCount();
        for (int i = 0; i < n; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT h = pin->Inactive();
                if (FAILED(h) && SUCCEEDED(hr)) hr = h;
            }
        }
    }
    m_State = State_Stopped;
    return hr;
}

STDMETHODIMP CBaseFilter::Pause() {
    CAutoLock lock(m_pLock);
    // Pins are activated on the way out of Stopped; pausing a running filter leaves them as they
    // are and changes just the state.
    if (m_State == State_Stopped) {
        int n = GetPinCount();
        for (int i = 0; i < n; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr)) {
                    // Stay stopped with no pin left active.
                    for (int j = 0; j < i; ++j) {
                        CBasePin* done = GetPin(j);
                        if (done && done->IsConnected()) done->Inactive();
                    }
                    return hr;
                }
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
    CAutoLock lock(m_pLock);
    // The start time is stored before any pin runs, because StreamTime subtracts it and a pin may
    // ask for stream time as soon as it starts.
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        // Passing through Pause activates the pins first. Pause takes m_pLock again on the same
        // thread, so the lock has to be recursive.
        HRESULT hr = Pause();
        if (FAILED(hr)) return hr;
    }
    if (m_State != State_Running) {
        int n = GetPinCount();
        for (int i = 0; i < n; ++i) {
            CBasePin* pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Run(tStart);
                // A refusal here leaves the filter in Paused, since the state changes to Running
                // after the loop.
                if (FAILED(hr)) return hr;
            }
        }
    }
    m_State = State_Running;
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
    if (!ppEnum) return E_POINTER;
    // The position defaults to the start. On a failed allocation the caller's pointer is set to
    // null as well.
    auto* e = new (std::nothrow) CEnumPins(this);
    *ppEnum = e;
    return e ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
    if (!ppPin) return E_POINTER;
    *ppPin = nullptr;
    if (!Id) return E_POINTER;
    CAutoLock lock(m_pLock);
    int n = GetPinCount();
    for (int i = 0; i < n; ++i) {
        CBasePin* pin = GetPin(i);
        // Pins are looked up by their name, and the first match wins, so a filter needs distinct
        // pin names for each to be found.
        if (pin && pin->Name() == Id) {
            *ppPin = pin;
            pin->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
    if (!pInfo) return E_POINTER;
    CopyName(pInfo->achName, MAX_FILTER_NAME, m_pName);
    pInfo->pGraph = m_pGraph;
    // The caller receives a counted graph pointer and must release it, although the filter itself
    // holds none.
    if (m_pGraph) m_pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
    CAutoLock lock(m_pLock);
    // Graph and event sink are held without references: the graph holds the filter.
    m_pGraph = pGraph;
    // Cleared before the query, so that joining a graph without an event sink, or leaving one,
    // does not keep the previous sink.
    m_pSink = nullptr;
    if (pGraph) {
        void* sink = nullptr;
        if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, &sink)) && sink) {
            m_pSink = static_cast<IMediaEventSink*>(sink);
            m_pSink->Release();
        }
        m_pName = NameOf(pName);
    } else {
        // A null graph means the filter is leaving; the name belonged to that membership and goes
        // with it.
        m_pName.clear();
    }
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

STDMETHODIMP CBaseFilter::Register() {
    // Registration with the filter mapper needs setup data; without it there is nothing to do.
    if (!GetSetupData()) return S_FALSE;
    return E_NOTIMPL;
}

STDMETHODIMP CBaseFilter::Unregister() {
    if (!GetSetupData()) return S_FALSE;
    return E_NOTIMPL;
}

// Stream time is the clock's time less the start time given to Run. With the clock at 50,000,000
// and a start of 20,000,000 the result is 30,000,000, three seconds in units of 100 ns.
HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& rtStream) {
    if (!m_pClock) return VFW_E_NO_CLOCK;
    HRESULT hr = m_pClock->GetTime(&rtStream);
    if (FAILED(hr)) return hr;
    rtStream -= m_tStart;
    return S_OK;
}

LONG CBaseFilter::GetPinVersion() { return m_PinVersion; }

// Must be called whenever the set of pins changes: it makes existing pin enumerators report
// VFW_E_ENUM_OUT_OF_SYNC until they are reset.
void CBaseFilter::IncrementPinVersion() { ++m_PinVersion; }

BOOL CBaseFilter::IsActive() {
    CAutoLock lock(m_pLock);
    // Paused counts as active because the connected pins are activated by Pause already, before
    // Run.
    return m_State == State_Paused || m_State == State_Running;
}

BOOL CBaseFilter::IsStopped() { return m_State == State_Stopped; }

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
    IMediaEventSink* sink = m_pSink;
    // Outside a graph, or in one that offers no event sink, the event goes nowhere and the caller
    // learns so from E_NOTIMPL.
    if (!sink) return E_NOTIMPL;
    return sink->Notify(EventCode, EventParam1, EventParam2);
}
