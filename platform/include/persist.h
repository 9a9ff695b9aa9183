// IPersist: the class identifier of a persistent object. Shared by the filter chain and
// the stream persistence chain. IPersistStream: an object saved to and loaded from a stream.
#pragma once

#include "objidl.h"
#include "unknwn.h"

extern const IID IID_IPersist;
extern const IID IID_IPersistStream;

struct IPersist : public IUnknown {
    STDMETHOD(GetClassID)(CLSID* pClassID) PURE;

protected:
    ~IPersist() = default;
};

struct IPersistStream : public IPersist {
    STDMETHOD(IsDirty)() PURE;
    STDMETHOD(Load)(IStream* pStm) PURE;
    STDMETHOD(Save)(IStream* pStm, BOOL fClearDirty) PURE;
    STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pcbSize) PURE;

protected:
    ~IPersistStream() = default;
};
