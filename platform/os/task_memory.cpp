// Task memory: the allocator shared by every module of the process.
#include "objbase.h"

#include <cstdlib>

// Task memory crosses module boundaries (one module allocates, the caller frees), so it
// lives here, once per process.
LPVOID CoTaskMemAlloc(size_t cb) { return std::malloc(cb ? cb : 1); }
void CoTaskMemFree(LPVOID pv) { std::free(pv); }
