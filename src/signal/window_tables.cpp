#include "signal/window_tables.h"

#include <cmath>

namespace {

// Single-precision pi and 2 pi as the tables were defined with; every cosine takes a
// single-precision argument, so the tables are reproducible bit for bit.
constexpr float Pi = 3.1415925f;
constexpr float TwoPi = 6.283185f;

struct WindowTables {
    float hanning[WindowTableLength];
    float blackman[WindowTableLength];
    float blackmanHarris[WindowTableLength];

    WindowTables() {
        static_assert(2.0f * Pi == TwoPi);
        for (int32_t i = 0; i < WindowTableLength; ++i) {
            const float x = static_cast<float>(i);
            const float c = static_cast<float>(i - WindowTableLength);  // centred at 8192
            hanning[i] = 0.5f - 0.5f * std::cos(TwoPi * x / 16385.0f);
            blackman[i] = 0.42f + 0.5f * std::cos(TwoPi * c / 16384.0f) +
                          0.08f * std::cos(2.0f * TwoPi * c / 16384.0f);
            blackmanHarris[i] = 0.35875f - 0.48829f * std::cos(TwoPi * x / 16385.0f) +
                                0.14128f * std::cos(2.0f * TwoPi * x / 16385.0f) -
                                0.01168f * std::cos(3.0f * TwoPi * x / 16385.0f);
        }
    }
};

const WindowTables& Tables() {
    static const WindowTables tables;  // guarded initialisation: safe from any thread
    return tables;
}

}  // namespace

const float* HanningTable() { return Tables().hanning; }
const float* BlackmanTable() { return Tables().blackman; }
const float* BlackmanHarrisTable() { return Tables().blackmanHarris; }

const float* WindowTableFor(int windowType) {
    switch (windowType) {
        case 0:
            return HanningTable();
        case 1:
            return BlackmanTable();
        case 2:
            return BlackmanHarrisTable();
        default:
            return nullptr;
    }
}
