// Class creation for an in-process server: the module's table of creatable classes, the
// class factory built on it, the server entry points and the module's instance handle.
#pragma once

#include "cunknown.h"
#include "filtermapper.h"
#include "unknwn.h"

// Registration data of a filter, as the filter mapper takes it.
typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;
struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};

// Creates one object; on failure stores an error in *phr and returns null (or the object
// with a failure in *phr, which the factory then deletes).
typedef CUnknown* (*LPFNNewCOMObject)(LPUNKNOWN pUnkOuter, HRESULT* phr);
// Called with TRUE when the module loads and FALSE when it unloads.
typedef void (*LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

class CFactoryTemplate {
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return m_ClsID && IsEqualCLSID(*m_ClsID, rclsid); }
    CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) const { return m_lpfnNew(pUnk, phr); }
};

// Defined by each module: its creatable classes.
extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// The module's instance handle, recorded when the module is loaded.
extern HINSTANCE g_hInst;

// A class object bound to one template. It counts as an object of the module while it
// lives; LockServer keeps the module loaded without one.
class CClassFactory final : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

    static BOOL IsLocked();

private:
    ~CClassFactory() override = default;
    std::atomic<LONG> m_cRef{0};
    const CFactoryTemplate* m_pTemplate;
    static std::atomic<LONG> m_cLocked;
};

// Runs the templates' initialisation routines on attach and detach, and records the
// instance handle on attach. Called by the module's load and unload hooks.
BOOL DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
STDAPI DllCanUnloadNow();
