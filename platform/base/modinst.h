// The module's instance handle, through which the base classes reach the module's own
// resources (dialogs, strings).
#pragma once

#include "wintypes.h"

extern HINSTANCE g_hInst;

#ifndef _WIN32
#include "zwin.h"

// On Linux a module's resources are its resource script and the files it names, embedded
// at build time and registered under the module's instance handle when it loads.
extern const ZWIN_RESOURCES g_moduleResources;
#endif
