// What a filter knows about itself while it runs, beside its settings: never persisted,
// reported through the settings interface, guarded by the same settings lock.
#pragma once

#include <cstdint>

#include "wintypes.h"

struct FilterRuntimeState {
    bool noisePrintPresent = false;
    int32_t noisePrintFrameSize = 0;
    bool streaming = false;
    bool stereo = false;
    // The page window that stream start and stop are posted to; none while id is 0.
    HWND notifyWindow = nullptr;
    int32_t notifyId = 0;
};
