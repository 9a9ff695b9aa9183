// What the fuzz targets share: a check that stops the run with the input kept as a crash
// artifact, and the filter made to keep no noise print file.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "modinst.h"

// A broken expectation is a finding, as a crash is: libFuzzer saves the input.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

// An instance handle that names no loaded module: a filter made meanwhile finds no
// directory of its own, so it neither reads nor writes a print file and every input
// starts from the same state.
inline void DetachFromModuleFiles() {
    static char notAModule;
    g_hInst = reinterpret_cast<HINSTANCE>(&notAModule);
}
