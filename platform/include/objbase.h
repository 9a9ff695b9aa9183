// COM runtime and system services of the operating system: task memory, the runtime's
// class creation, GUID strings, module file names and the thread's last error.
#pragma once

#include "guid.h"
#include "wintypes.h"

#if defined(__GNUC__)
#define ZWIN_API __attribute__((visibility("default")))
#else
#define ZWIN_API
#endif

struct IUnknown;

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2

#define REGDB_E_CLASSNOTREG MakeHResult(0x80040154u)

#ifndef ERROR_INVALID_HANDLE
#define ERROR_INVALID_HANDLE 6L
#endif
#ifndef ERROR_INSUFFICIENT_BUFFER
#define ERROR_INSUFFICIENT_BUFFER 122L
#endif
#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126L
#endif

extern "C" {
ZWIN_API LPVOID CoTaskMemAlloc(size_t cb);
ZWIN_API void CoTaskMemFree(LPVOID pv);

// The runtime needs no per-thread set-up here; these answer as a first initialisation does.
ZWIN_API HRESULT CoInitialize(LPVOID pvReserved);
ZWIN_API HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
ZWIN_API void CoUninitialize();

// Creates the system's own classes (the filter mapper); anything else is
// REGDB_E_CLASSNOTREG, since in-process servers are loaded by their hosts here.
ZWIN_API HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext,
                                  REFIID riid, LPVOID* ppv);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with its terminator; returns the characters
// written including the terminator, or 0 when cchMax is too small.
ZWIN_API int StringFromGUID2(REFGUID rguid, WCHAR* lpsz, int cchMax);

// The full path of a loaded module (null: the process's executable), from the dynamic
// loader. A buffer that is too small receives the path cut to nSize - 1 characters and a
// terminator; the result is then nSize and the last error ERROR_INSUFFICIENT_BUFFER.
// An unknown handle gives 0 and ERROR_MOD_NOT_FOUND.
ZWIN_API DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
ZWIN_API DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);

ZWIN_API DWORD GetLastError();
ZWIN_API void SetLastError(DWORD dwErrCode);
}
