#include "modinst.h"

HINSTANCE g_hInst = reinterpret_cast<HINSTANCE>(const_cast<ZWIN_RESOURCES*>(&g_moduleResources));
