// The base of every COM object here: a non-delegating IUnknown with aggregation support,
// the GetInterface helper, and the module's count of live objects.
#pragma once

#include <atomic>

#include "unknwn.h"

struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

// Objects alive in this module; DllCanUnloadNow answers S_FALSE while it is not zero.
class CBaseObject {
public:
    explicit CBaseObject(const char* name = nullptr);
    virtual ~CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    static LONG ObjectsActive();

private:
    static std::atomic<LONG> s_objectCount;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    CUnknown(const char* name, IUnknown* pUnk);
    CUnknown(const char* name, IUnknown* pUnk, HRESULT* phr);
    ~CUnknown() override = default;

    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // The controlling unknown: the outer object when aggregated, else this object.
    IUnknown* GetOwner() const { return m_pUnknown; }

protected:
    std::atomic<LONG> m_cRef{0};

private:
    // The IUnknown face of a non-aggregated object: it forwards to the non-delegating
    // methods, so the owner pointer is a genuine IUnknown.
    class Inner final : public IUnknown {
    public:
        explicit Inner(CUnknown* outer) : m_outer(outer) {}
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
            return m_outer->NonDelegatingQueryInterface(riid, ppv);
        }
        STDMETHODIMP_(ULONG) AddRef() override { return m_outer->NonDelegatingAddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_outer->NonDelegatingRelease(); }

    private:
        CUnknown* m_outer;
    };
    Inner m_inner{this};
    IUnknown* m_pUnknown;
};

// Hands out an interface pointer with a reference added.
HRESULT GetInterface(IUnknown* pUnk, void** ppv);
inline HRESULT GetInterface(INonDelegatingUnknown* pUnk, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = pUnk;
    pUnk->NonDelegatingAddRef();
    return S_OK;
}

// IUnknown methods of an interface implemented by a CUnknown-derived object: they
// delegate to the controlling unknown.
#define DECLARE_IUNKNOWN                                                    \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {         \
        return GetOwner()->QueryInterface(riid, ppv);                       \
    }                                                                       \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); } \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }
