// The filter mapper: one store of filter registrations per process, shared by every
// mapper object.
#include <mutex>
#include <new>

#include "filtermapper.h"
#include "zwin_internal.h"

// The filter mapper's store: one per process, shared by every mapper object.
namespace {

// The mutex guards both vectors; code that reads or changes them holds it for the whole access.
// The store starts with one category, the one RegisterFilter and UnregisterFilter fall back on
// when given none.
struct MapperStore {
    std::mutex lock;
    std::vector<RegisteredFilter> filters;
    std::vector<RegisteredCategory> categories{
        {CLSID_LegacyAmFilterCategory, MERIT_NORMAL, u"DirectShow Filters"}};
};

MapperStore& Store() {
    static MapperStore* s = new MapperStore;  // outlives every module's static destructors
    return *s;
}

// An absent identifier is stored as the all-zero GUID, so the copied records need no pointers into
// the caller's memory.
GUID OrNull(const CLSID* p) { return p ? *p : GUID{}; }

bool CopyTypes(UINT n, const REGPINTYPES* types, std::vector<RegisteredPinType>* out) {
    if (n && !types) return false;
    for (UINT i = 0; i < n; ++i)
        out->push_back({OrNull(types[i].clsMajorType), OrNull(types[i].clsMinorType)});
    return true;
}

// Converts either layout of the caller's pin array, chosen by dwVersion, to one stored form. An
// error part way leaves the earlier pins in the output, so the caller must drop it, as
// RegisterFilter does with its local record.
HRESULT CopyPins(const REGFILTER2& rf, std::vector<RegisteredPin>* pins) {
    if (rf.dwVersion == 1) {
        if (rf.cPins && !rf.rgPins) return E_POINTER;
        for (ULONG i = 0; i < rf.cPins; ++i) {
            const REGFILTERPINS& p = rf.rgPins[i];
            RegisteredPin pin;
            if (p.strName) pin.name = p.strName;
            // Version 1 has four separate booleans; they are folded into the flag bits that
            // version 2 supplies ready made, so readers of the store see a single form. A pin with
            // bRendered and bOutput set gets REG_PINFLAG_B_RENDERER | REG_PINFLAG_B_OUTPUT.
            pin.flags = (p.bZero ? REG_PINFLAG_B_ZERO : 0) |
                        (p.bRendered ? REG_PINFLAG_B_RENDERER : 0) |
                        (p.bMany ? REG_PINFLAG_B_MANY : 0) | (p.bOutput ? REG_PINFLAG_B_OUTPUT : 0);
            pin.instances = 0;
            pin.connectsToFilter = OrNull(p.clsConnectsToFilter);
            if (p.strConnectsToPin) pin.connectsToPin = p.strConnectsToPin;
            if (!CopyTypes(p.nMediaTypes, p.lpMediaType, &pin.mediaTypes)) return E_POINTER;
            pins->push_back(std::move(pin));
        }
        return S_OK;
    }
    if (rf.dwVersion == 2) {
        if (rf.cPins2 && !rf.rgPins2) return E_POINTER;
        for (ULONG i = 0; i < rf.cPins2; ++i) {
            const REGFILTERPINS2& p = rf.rgPins2[i];
            RegisteredPin pin;
            pin.flags = p.dwFlags;
            pin.instances = p.cInstances;
            pin.connectsToFilter = GUID{};
            if (!CopyTypes(p.nMediaTypes, p.lpMediaType, &pin.mediaTypes)) return E_POINTER;
            pins->push_back(std::move(pin));
        }
        return S_OK;
    }
    return E_INVALIDARG;
}

// A null or empty instance name falls back to the class identifier as text. Registering and
// unregistering both go through here, so a filter registered without a name is found again without
// one.
std::u16string InstanceName(LPCOLESTR szInstance, REFCLSID clsid) {
    return szInstance && *szInstance ? std::u16string(szInstance) : zwin::GuidToString16(clsid);
}

class FilterMapper final : public zwin::RefCounted<IFilterMapper2> {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == zwin::kIID_IUnknown || riid == IID_IFilterMapper2) {
            *ppv = static_cast<IFilterMapper2*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }

    STDMETHODIMP CreateCategory(REFCLSID clsidCategory, DWORD dwCategoryMerit,
                                LPCWSTR Description) override {
        std::lock_guard<std::mutex> g(Store().lock);
        // Creating an existing category updates its merit and description in place, so a clsid
        // stays unique in the list.
        for (auto& c : Store().categories) {
            if (c.clsid == clsidCategory) {
                c.merit = dwCategoryMerit;
                c.description = Description ? Description : u"";
                return S_OK;
            }
        }
        Store().categories.push_back(
            {clsidCategory, dwCategoryMerit, Description ? Description : u""});
        return S_OK;
    }

    STDMETHODIMP UnregisterFilter(const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                  REFCLSID Filter) override {
        GUID category = pclsidCategory ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
        std::u16string instance = InstanceName(szInstance, Filter);
        std::lock_guard<std::mutex> g(Store().lock);
        auto& v = Store().filters;
        for (auto it = v.begin(); it != v.end(); ++it) {
            // Category and instance name together are the key, and the name is compared exactly,
            // case included. The class identifier matters only when it supplies the name.
            if (it->category == category && it->instance == instance) {
                v.erase(it);
                return S_OK;
            }
        }
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }

    STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker,
                                const CLSID* pclsidCategory, LPCOLESTR szInstance,
                                const REGFILTER2* prf2) override {
        if (!Name || !prf2) return E_POINTER;
        if (ppMoniker) *ppMoniker = nullptr;  // no monikers here
        RegisteredFilter f;
        f.category = pclsidCategory ? *pclsidCategory : CLSID_LegacyAmFilterCategory;
        f.instance = InstanceName(szInstance, clsidFilter);
        f.clsid = clsidFilter;
        f.name = Name;
        f.merit = prf2->dwMerit;
        try {
            // Pins are checked and copied before the lock is taken, so a bad description returns
            // with the store untouched.
            HRESULT hr = CopyPins(*prf2, &f.pins);
            if (FAILED(hr)) return hr;
            std::lock_guard<std::mutex> g(Store().lock);
            for (auto& existing : Store().filters) {
                // Registering the same key again replaces the old record where it stands, so there
                // is at most one record per category and instance, and the order of the list is
                // kept.
                if (existing.category == f.category && existing.instance == f.instance) {
                    existing = std::move(f);
                    return S_OK;
                }
            }
            Store().filters.push_back(std::move(f));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD, BOOL, DWORD, BOOL, DWORD,
                                     const GUID*, const REGPINMEDIUM*, const CLSID*, BOOL, BOOL,
                                     DWORD, const GUID*, const REGPINMEDIUM*,
                                     const CLSID*) override {
        if (ppEnum) *ppEnum = nullptr;
        return E_NOTIMPL;
    }
};

}  // namespace

namespace zwin {
HRESULT CreateFilterMapper(REFIID riid, void** ppv) {
    auto* m = new (std::nothrow) FilterMapper;
    if (!m) return E_OUTOFMEMORY;
    // QueryInterface takes the caller's reference and Release gives back the one held here. When
    // the interface is refused, that Release is what disposes of the object.
    HRESULT hr = m->QueryInterface(riid, ppv);
    m->Release();
    return hr;
}
}  // namespace zwin

// The result is copied while the lock is still held, so the caller gets a snapshot that later
// registrations do not change.
std::vector<RegisteredFilter> FilterMapperRegistrations() {
    std::lock_guard<std::mutex> g(Store().lock);
    return Store().filters;
}

std::vector<RegisteredCategory> FilterMapperCategories() {
    std::lock_guard<std::mutex> g(Store().lock);
    return Store().categories;
}
