// COM runtime services of the operating system: task memory.
#pragma once

#include "wintypes.h"

#if defined(__GNUC__)
#define ZWIN_API __attribute__((visibility("default")))
#else
#define ZWIN_API
#endif

extern "C" {
ZWIN_API LPVOID CoTaskMemAlloc(size_t cb);
ZWIN_API void CoTaskMemFree(LPVOID pv);
}
