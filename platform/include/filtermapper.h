// The system's filter mapper: IFilterMapper2 with its real method order, the
// registration records it takes, and a read-out of what is registered for tests and tools.
#pragma once

#include <string>
#include <vector>

#include "objbase.h"
#include "objidl.h"
#include "unknwn.h"

#define MERIT_PREFERRED 0x800000
#define MERIT_NORMAL 0x600000
#define MERIT_UNLIKELY 0x400000
#define MERIT_DO_NOT_USE 0x200000
#define MERIT_SW_COMPRESSOR 0x100000
#define MERIT_HW_COMPRESSOR 0x100050

#define REG_PINFLAG_B_ZERO 0x1
#define REG_PINFLAG_B_RENDERER 0x2
#define REG_PINFLAG_B_MANY 0x4
#define REG_PINFLAG_B_OUTPUT 0x8

ZWIN_API extern const CLSID CLSID_FilterMapper2;
ZWIN_API extern const IID IID_IFilterMapper2;
ZWIN_API extern const CLSID CLSID_LegacyAmFilterCategory;

struct REGPINTYPES {
    const CLSID* clsMajorType;
    const CLSID* clsMinorType;
};

struct REGFILTERPINS {
    LPCWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    const WCHAR* strConnectsToPin;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
};

struct REGPINMEDIUM {
    CLSID clsMedium;
    DWORD dw1;
    DWORD dw2;
};

struct REGFILTERPINS2 {
    DWORD dwFlags;
    UINT cInstances;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
    UINT nMediums;
    const REGPINMEDIUM* lpMedium;
    const CLSID* clsPinCategory;
};

struct REGFILTER2 {
    DWORD dwVersion;  // 1: rgPins, 2: rgPins2
    DWORD dwMerit;
    union {
        struct {
            ULONG cPins;
            const REGFILTERPINS* rgPins;
        };
        struct {
            ULONG cPins2;
            const REGFILTERPINS2* rgPins2;
        };
    };
};

struct IMoniker;
struct IEnumMoniker;

struct IFilterMapper2 : public IUnknown {
    STDMETHOD(CreateCategory)
    (REFCLSID clsidCategory, DWORD dwCategoryMerit, LPCWSTR Description) PURE;
    STDMETHOD(UnregisterFilter)
    (const CLSID* pclsidCategory, LPCOLESTR szInstance, REFCLSID Filter) PURE;
    STDMETHOD(RegisterFilter)
    (REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker, const CLSID* pclsidCategory,
     LPCOLESTR szInstance, const REGFILTER2* prf2) PURE;
    STDMETHOD(EnumMatchingFilters)
    (IEnumMoniker** ppEnum, DWORD dwFlags, BOOL bExactMatch, DWORD dwMerit, BOOL bInputNeeded,
     DWORD cInputTypes, const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
     const CLSID* pPinCategoryIn, BOOL bRender, BOOL bOutputNeeded, DWORD cOutputTypes,
     const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut, const CLSID* pPinCategoryOut) PURE;

protected:
    ~IFilterMapper2() = default;
};

// What the mapper holds, as plain values.
struct RegisteredPinType {
    GUID majorType;  // GUID_NULL where the record gave no pointer
    GUID minorType;
};
struct RegisteredPin {
    std::u16string name;  // empty for version-2 records, which carry no pin names
    DWORD flags;          // REG_PINFLAG_B_* bits
    UINT instances;
    GUID connectsToFilter;
    std::u16string connectsToPin;
    std::vector<RegisteredPinType> mediaTypes;
};
struct RegisteredFilter {
    GUID category;
    std::u16string instance;  // the filter's class identifier in registry form unless named
    GUID clsid;
    std::u16string name;
    DWORD merit;
    std::vector<RegisteredPin> pins;
};
struct RegisteredCategory {
    GUID clsid;
    DWORD merit;
    std::u16string description;
};

ZWIN_API std::vector<RegisteredFilter> FilterMapperRegistrations();
ZWIN_API std::vector<RegisteredCategory> FilterMapperCategories();
