// One set of settings, made through IRestorationSettings the same way on Linux
// (settings_record.cpp) and under Wine (settings_check.cpp), so that the two builds' saved
// records can be compared byte for byte.
#pragma once

#include <cstdint>

#include "control/restoration_settings_iface.h"

struct SettingsRecipe {
    int8_t rule = 13;
    int32_t frameSize = 4096;
    int8_t windowType = 2;
    int8_t overlap = 80;
    float noiseOverestimation = 1.5848932f;  // +2 dB
    float emsrAlpha = 0.991f;
    struct Band {
        int8_t band;
        float factor;
    };
    Band bands[3] = {{1, 0.39810717f}, {5, 2.5118864f}, {25, 1.2589254f}};  // -4, +4, +1 dB
};

inline constexpr SettingsRecipe Recipe{};

// Every call is one the property page makes; the frame size is followed by the overlap, as
// the page does.
inline HRESULT ApplySettingsRecipe(IRestorationSettings* s) {
    HRESULT hr = S_OK;
    auto step = [&](HRESULT r) {
        if (SUCCEEDED(hr) && FAILED(r)) hr = r;
    };
    step(s->SetRule(Recipe.rule));
    step(s->SetFrameSize(Recipe.frameSize));
    step(s->SetOverlap(Recipe.overlap));
    step(s->SetWindowType(Recipe.windowType));
    step(s->SetNoiseOverestimation(Recipe.noiseOverestimation));
    step(s->SetEmsrAlpha(Recipe.emsrAlpha));
    for (const auto& b : Recipe.bands) step(s->SetBandOverestimation(b.band, b.factor));
    // Not part of the saved record: must not change it.
    step(s->SetKeepOnlyNoise(1));
    return hr;
}
