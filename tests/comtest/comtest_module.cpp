// A minimal in-process server built twice (COMTEST_A, COMTEST_B) from this one source, to
// show that modules of the same base classes keep their state apart in one process.
#include "dllsetup.h"
#include "persist.h"

#include "comtest_ids.h"

namespace {

#if defined(COMTEST_A)
const CLSID& kClass = kComTestClassA;
const WCHAR kName[] = u"Com test module A";
#elif defined(COMTEST_B)
const CLSID& kClass = kComTestClassB;
const WCHAR kName[] = u"Com test module B";
#else
#error "define COMTEST_A or COMTEST_B"
#endif

// The object reports its module's file name through IPersist's neighbour below.
class Thing : public CUnknown, public IComTestInfo {
public:
    explicit Thing(IUnknown* outer) : CUnknown("Thing", outer) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IComTestInfo || riid == IID_IPersist)
            return GetInterface(static_cast<IComTestInfo*>(this), ppv);
        return CUnknown::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP GetClassID(CLSID* id) override {
        if (!id) return E_POINTER;
        *id = kClass;
        return S_OK;
    }
    STDMETHODIMP_(LONG) ModuleObjects() override { return CBaseObject::ObjectsActive(); }
    STDMETHODIMP_(DWORD) ModulePath(char* buf, DWORD size) override {
        return GetModuleFileNameA(g_hInst, buf, size);
    }
    static CUnknown* Create(LPUNKNOWN outer, HRESULT*) { return new Thing(outer); }
};

const AMOVIESETUP_MEDIATYPE kTypes[] = {{&kComTestMajorType, &GUID_NULL}};
const AMOVIESETUP_PIN kPins[] = {
    {u"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, u"Output", 1, kTypes},
    {u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, u"Input", 1, kTypes},
};
const AMOVIESETUP_FILTER kSetup = {&kClass, kName, MERIT_DO_NOT_USE, 2, kPins};

}  // namespace

CFactoryTemplate g_Templates[] = {{kName, &kClass, Thing::Create, nullptr, &kSetup}};
int g_cTemplates = 1;

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
