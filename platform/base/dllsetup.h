// Self-registration of an in-process server: the registry keys of its classes and the
// filter mapper's record of its filters.
#pragma once

#include "factory.h"
#include "wstring.h"

// Registers (TRUE) or unregisters (FALSE) every class of g_Templates.
// Registering writes, under HKEY_CLASSES_ROOT, "CLSID\{clsid}" (default value: the
// template's name) with "InprocServer32" (default value: the module's full path;
// "ThreadingModel" = "Both"), then registers each template that has setup data with the
// filter mapper in the legacy filter category, removing any earlier registration first.
// Unregistering removes the filters from the mapper, then the "CLSID\{clsid}" keys with
// their subkeys. Something already absent counts as removed. Failures are the failing
// call's result; registry errors as HRESULTs of the Win32 facility.
STDAPI AMovieDllRegisterServer2(BOOL bRegister);

// The registry half for one class.
HRESULT AMovieSetupRegisterServer(REFCLSID clsServer, LPCWSTR szDescription, LPCWSTR szFileName,
                                  LPCWSTR szThreadingModel = WSTR("Both"),
                                  LPCWSTR szServerType = WSTR("InprocServer32"));
HRESULT AMovieSetupUnregisterServer(REFCLSID clsServer);
