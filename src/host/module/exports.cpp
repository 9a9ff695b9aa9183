// Self-registration entry points of the module; DllGetClassObject and DllCanUnloadNow
// come with the base classes.
#include "dllsetup.h"
#include "factory.h"

STDAPI DllRegisterServer() { return AMovieDllRegisterServer2(TRUE); }
STDAPI DllUnregisterServer() { return AMovieDllRegisterServer2(FALSE); }
