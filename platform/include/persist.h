// IPersist: the class identifier of a persistent object. Shared by the filter chain and
// the stream persistence chain.
#pragma once

#include "unknwn.h"

extern const IID IID_IPersist;

struct IPersist : public IUnknown {
    STDMETHOD(GetClassID)(CLSID* pClassID) PURE;

protected:
    ~IPersist() = default;
};
