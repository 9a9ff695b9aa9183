// The module's instance handle.
#include "modinst.h"

// Kept apart from the module entry point so that code which only reads the handle (the
// property page base class) does not pull the class-factory table in with it.
HINSTANCE g_hInst = nullptr;
