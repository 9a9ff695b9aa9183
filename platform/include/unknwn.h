// IUnknown and IClassFactory with their real method order.
#pragma once

#include "guid.h"

extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;

struct IUnknown {
    // On success the pointer returned in ppv already carries a reference, which the caller must
    // release.
    STDMETHOD(QueryInterface)(REFIID riid, void** ppv) PURE;
    STDMETHOD_(ULONG, AddRef)() PURE;
    STDMETHOD_(ULONG, Release)() PURE;

protected:
    // Protected, so delete through an interface pointer does not compile; Release ends an object's
    // life.
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;

struct IClassFactory : public IUnknown {
    STDMETHOD(CreateInstance)(IUnknown* pUnkOuter, REFIID riid, void** ppv) PURE;
    STDMETHOD(LockServer)(BOOL fLock) PURE;

protected:
    ~IClassFactory() = default;
};
