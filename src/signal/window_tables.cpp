// The window tables, built once per process, and the windows' energy.
#include "signal/window_tables.h"

#include <cmath>

namespace {

// Single-precision pi and 2 pi as the tables were defined with; every cosine takes a
// single-precision argument, so the tables are reproducible bit for bit.
constexpr float Pi = 3.1415925f;
constexpr float TwoPi = 6.283185f;

// Each table is built on first use, so that a process computes only the windows its
// streams select.
struct Table {
    float values[WindowTableLength];

    template <typename Formula>
    explicit Table(Formula formula) {
        static_assert(2.0f * Pi == TwoPi);
        for (int32_t i = 0; i < WindowTableLength; ++i) {
            const float x = static_cast<float>(i);
            const float c = static_cast<float>(i - WindowTableLength);  // centred at 8192
            values[i] = formula(x, c);
        }
    }
};

}  // namespace

// Guarded initialisation: safe from any thread.
const float* HanningTable() {
    static const Table table(
        [](float x, float) { return 0.5f - 0.5f * std::cos(TwoPi * x / 16385.0f); });
    return table.values;
}

const float* BlackmanTable() {
    static const Table table([](float, float c) {
        return 0.42f + 0.5f * std::cos(TwoPi * c / 16384.0f) +
               0.08f * std::cos(2.0f * TwoPi * c / 16384.0f);
    });
    return table.values;
}

const float* BlackmanHarrisTable() {
    static const Table table([](float x, float) {
        return 0.35875f - 0.48829f * std::cos(TwoPi * x / 16385.0f) +
               0.14128f * std::cos(2.0f * TwoPi * x / 16385.0f) -
               0.01168f * std::cos(3.0f * TwoPi * x / 16385.0f);
    });
    return table.values;
}

const float* WindowTableFor(int windowType) {
    const std::optional<WindowType> type = WindowTypeOf(windowType);
    if (!type) return nullptr;
    switch (*type) {
        case WindowType::Hanning:
            return HanningTable();
        case WindowType::Blackman:
            return BlackmanTable();
        case WindowType::BlackmanHarris:
            return BlackmanHarrisTable();
    }
    return nullptr;
}

double WindowEnergy(int windowType, int32_t frameSize) {
    const float* table = WindowTableFor(windowType);
    if (!table) return 0;
    double sum = 0;
    for (int32_t d = 0; d < frameSize; ++d) {
        double w = FrameWindowValue(table, frameSize, d);
        sum += w * w;
    }
    return sum;
}
