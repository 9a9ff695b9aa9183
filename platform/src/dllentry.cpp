// The module's entry point, its class factory and the server entry points that create
// and unload its classes.
#include <new>

#include "factory.h"

// This file holds DllGetClassObject, which every module exports, so the module's entry
// hook below is linked into every module with it.

#ifdef _WIN32

// The loader calls DllMain with the module's own instance.
extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD ulReason, LPVOID pv) {
    return DllEntryPoint(hInstance, ulReason, pv);
}

#else

#include <dlfcn.h>

namespace {

// The module's base address is its instance handle, as on Windows.
HINSTANCE OwnModule() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&OwnModule), &info)) return nullptr;
    return static_cast<HINSTANCE>(info.dli_fbase);
}

struct ModuleHook {
    ModuleHook() { DllEntryPoint(OwnModule(), DLL_PROCESS_ATTACH, nullptr); }
    ~ModuleHook() { DllEntryPoint(g_hInst, DLL_PROCESS_DETACH, nullptr); }
};
ModuleHook g_moduleHook;

}  // namespace

#endif

BOOL DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID) {
    switch (ulReason) {
        case DLL_PROCESS_ATTACH:
            g_hInst = hInstance;
            for (int i = 0; i < g_cTemplates; ++i)
                if (g_Templates[i].m_lpfnInit)
                    g_Templates[i].m_lpfnInit(TRUE, g_Templates[i].m_ClsID);
            break;
        case DLL_PROCESS_DETACH:
            for (int i = 0; i < g_cTemplates; ++i)
                if (g_Templates[i].m_lpfnInit)
                    g_Templates[i].m_lpfnInit(FALSE, g_Templates[i].m_ClsID);
            break;
        default:
            break;
    }
    return TRUE;
}

std::atomic<LONG> CClassFactory::m_cLocked{0};

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : CBaseObject("Class factory"), m_pTemplate(pTemplate) {}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CClassFactory::Release() {
    LONG left = --m_cRef;
    if (left == 0) delete this;
    return static_cast<ULONG>(left > 0 ? left : 0);
}

STDMETHODIMP CClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // An aggregated object can only hand its inner unknown to the outer one.
    if (pUnkOuter && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    if (!m_pTemplate->m_lpfnNew) return E_UNEXPECTED;
    HRESULT hr = S_OK;
    CUnknown* obj = nullptr;
    try {
        obj = m_pTemplate->CreateInstance(pUnkOuter, &hr);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    if (!obj) return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete obj;
        return hr;
    }
    // Hold a reference across the query so that a failed query frees the object.
    obj->NonDelegatingAddRef();
    hr = obj->NonDelegatingQueryInterface(riid, ppv);
    obj->NonDelegatingRelease();
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock) {
    if (fLock) {
        ++m_cLocked;
    } else {
        // An unmatched unlock must not make the count negative.
        LONG cur = m_cLocked.load();
        while (cur > 0 && !m_cLocked.compare_exchange_weak(cur, cur - 1)) {
        }
    }
    return S_OK;
}

BOOL CClassFactory::IsLocked() { return m_cLocked.load() > 0; }

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    for (int i = 0; i < g_cTemplates; ++i) {
        if (!g_Templates[i].IsClassID(rclsid)) continue;
        auto* factory = new (std::nothrow) CClassFactory(&g_Templates[i]);
        if (!factory) return E_OUTOFMEMORY;
        factory->AddRef();
        *ppv = static_cast<IClassFactory*>(factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow() {
    return CClassFactory::IsLocked() || CBaseObject::ObjectsActive() > 0 ? S_FALSE : S_OK;
}
