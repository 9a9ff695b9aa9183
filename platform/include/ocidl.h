// Property-page lists: ISpecifyPropertyPages and the counted GUID array it fills.
#pragma once

#include "unknwn.h"

extern const IID IID_ISpecifyPropertyPages;

// pElems is task memory (CoTaskMemAlloc); the caller frees it with CoTaskMemFree.
struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};

struct ISpecifyPropertyPages : public IUnknown {
    STDMETHOD(GetPages)(CAUUID* pPages) PURE;

protected:
    ~ISpecifyPropertyPages() = default;
};
