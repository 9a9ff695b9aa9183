// The base COM object: the live-object count and the non-delegating IUnknown.
#include "cunknown.h"

std::atomic<LONG> CBaseObject::s_objectCount{0};

CBaseObject::CBaseObject(const char*) { ++s_objectCount; }
CBaseObject::~CBaseObject() { --s_objectCount; }
LONG CBaseObject::ObjectsActive() { return s_objectCount.load(); }

// Without an outer object, m_pUnknown points at the object's own inner unknown, so it is never
// null.
CUnknown::CUnknown(const char* name, IUnknown* pUnk)
    : CBaseObject(name), m_pUnknown(pUnk ? pUnk : &m_inner) {}

CUnknown::CUnknown(const char* name, IUnknown* pUnk, HRESULT*) : CUnknown(name, pUnk) {}

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown) {
        // The non-delegating face: an aggregator keeps this one to reach our interfaces.
        *ppv = static_cast<IUnknown*>(&m_inner);
        NonDelegatingAddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
    LONG left = --m_cRef;
    if (left == 0) {
        // Guard against re-entry while the destructor releases aggregated objects.
        m_cRef = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(left > 0 ? left : 1);
}

HRESULT GetInterface(IUnknown* pUnk, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = pUnk;
    pUnk->AddRef();
    return S_OK;
}
