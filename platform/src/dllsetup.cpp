// Self-registration: the class keys of a module's classes and its filters' records with
// the filter mapper, written and removed together.
#include "dllsetup.h"

#include <string>

#include "winreg.h"
#include "wstring.h"

namespace {

HRESULT FromWin32(LONG r) {
    return r == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(r));
}

WString ClsidKeyPath(REFCLSID clsid) {
    // A GUID in braces takes 38 characters, so 40 leaves room for the terminator.
    WCHAR text[40];
    StringFromGUID2(clsid, text, 40);
    return WString(WSTR("CLSID\\")) + text;
}

// A null name addresses the key's default value, and a null value is written as an empty string.
// The size is in bytes and includes the terminator: "Both" takes 5 characters, 10 bytes with a
// two-byte WCHAR.
LONG SetString(HKEY key, LPCWSTR name, LPCWSTR value) {
    WString v = value ? value : WSTR("");
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(v.c_str()),
                          static_cast<DWORD>((v.size() + 1) * sizeof(WCHAR)));
}

// Deletes a key and everything below it; a key that is not there is no failure.
LONG EliminateSubKey(HKEY parent, LPCWSTR subKey) {
    HKEY key;
    LONG r = RegOpenKeyExW(parent, subKey, 0, KEY_ALL_ACCESS, &key);
    if (r == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (r != ERROR_SUCCESS) return r;
    for (;;) {
        WCHAR name[256];
        DWORD cch = 256;
        // The index stays 0 because each pass deletes the subkey it found, which moves the next
        // one to the front. Counting upwards would skip every second subkey.
        r = RegEnumKeyExW(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r == ERROR_SUCCESS) r = EliminateSubKey(key, name);
        if (r != ERROR_SUCCESS) {
            // The first subkey that cannot be deleted ends the work, leaving this key and its
            // remaining subkeys in place.
            RegCloseKey(key);
            return r;
        }
    }
    RegCloseKey(key);
    // RegDeleteKeyW refuses a key that still has subkeys, hence the depth-first emptying above.
    r = RegDeleteKeyW(parent, subKey);
    return r == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : r;
}

bool IsNotFound(HRESULT hr) {
    return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
           hr == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
}

// Each filter's old record is removed in both modes, so registering again replaces it and
// unregistering is the same loop without the second half.
HRESULT RegisterFilters(BOOL bRegister) {
    IFilterMapper2* mapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IFilterMapper2, reinterpret_cast<void**>(&mapper));
    if (FAILED(hr)) return hr;
    for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i) {
        const CFactoryTemplate& t = g_Templates[i];
        const AMOVIESETUP_FILTER* setup = t.m_pAMovieSetup_Filter;
        // Classes without filter setup data, such as plain COM objects, have no record with the
        // mapper.
        if (!setup || !t.m_ClsID) continue;
        hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *t.m_ClsID);
        // A record that was not there is the normal case on a first registration and must not end
        // the loop.
        if (IsNotFound(hr)) hr = S_OK;
        if (SUCCEEDED(hr) && bRegister) {
            REGFILTER2 rf2{};
            // Version 1 selects the plain pin array, so cPins and rgPins are the members the
            // mapper reads.
            rf2.dwVersion = 1;
            rf2.dwMerit = setup->dwMerit;
            rf2.cPins = setup->nPins;
            rf2.rgPins = setup->lpPin;
            // The template's name takes precedence; the name in the setup data is the fallback.
            hr = mapper->RegisterFilter(*t.m_ClsID, t.m_Name ? t.m_Name : setup->strName, nullptr,
                                        &CLSID_LegacyAmFilterCategory, nullptr, &rf2);
        }
    }
    mapper->Release();
    return hr;
}

}  // namespace

// Writes the description as the default value of the class key, then a subkey named by
// szServerType holding the file path and the threading model. Later steps run only while r is
// still ERROR_SUCCESS.
HRESULT AMovieSetupRegisterServer(REFCLSID clsServer, LPCWSTR szDescription, LPCWSTR szFileName,
                                  LPCWSTR szThreadingModel, LPCWSTR szServerType) {
    WString path = ClsidKeyPath(clsServer);
    HKEY clsKey, serverKey;
    LONG r = RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &clsKey, nullptr);
    if (r != ERROR_SUCCESS) return FromWin32(r);
    r = SetString(clsKey, nullptr, szDescription);
    if (r == ERROR_SUCCESS)
        r = RegCreateKeyExW(clsKey, szServerType, 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &serverKey, nullptr);
    // serverKey is valid only if its creation succeeded, so it is used and closed inside this
    // branch alone.
    if (r == ERROR_SUCCESS) {
        r = SetString(serverKey, nullptr, szFileName);
        if (r == ERROR_SUCCESS) r = SetString(serverKey, WSTR("ThreadingModel"), szThreadingModel);
        RegCloseKey(serverKey);
    }
    RegCloseKey(clsKey);
    return FromWin32(r);
}

HRESULT AMovieSetupUnregisterServer(REFCLSID clsServer) {
    return FromWin32(EliminateSubKey(HKEY_CLASSES_ROOT, ClsidKeyPath(clsServer).c_str()));
}

STDAPI AMovieDllRegisterServer2(BOOL bRegister) {
    // Linux paths may be longer than MAX_PATH; a cut path must never be registered.
    WCHAR path[4096];
    DWORD n = GetModuleFileNameW(g_hInst, path, 4096);
    if (n == 0) return HRESULT_FROM_WIN32(GetLastError());
    // A path that does not fit is reported by a length equal to the buffer size, not by 0.
    if (n >= 4096) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);

    CoInitialize(nullptr);
    HRESULT hr = S_OK;
    // Registering writes the class keys before the mapper records, and a failure skips the mapper,
    // so no record is written for a class whose key could not be.
    if (bRegister) {
        for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i)
            if (g_Templates[i].m_ClsID)
                hr =
                    AMovieSetupRegisterServer(*g_Templates[i].m_ClsID, g_Templates[i].m_Name, path);
    }
    if (SUCCEEDED(hr)) hr = RegisterFilters(bRegister);
    // Removal runs the other way round: the class keys go last, and they stay if the mapper step
    // failed.
    if (!bRegister) {
        for (int i = 0; i < g_cTemplates && SUCCEEDED(hr); ++i)
            if (g_Templates[i].m_ClsID) hr = AMovieSetupUnregisterServer(*g_Templates[i].m_ClsID);
    }
    CoUninitialize();
    return hr;
}
