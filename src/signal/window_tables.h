// The three analysis windows: their numbers in the settings, their names, their half-window
// tables and their energy. One table of 8192 values serves every frame size from 1024 to
// 16384 by striding through it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The windows by their number in the settings record (windowType), which stores any value.
enum class WindowType : int8_t { Hanning = 0, Blackman = 1, BlackmanHarris = 2 };
inline constexpr WindowType DefaultWindowType = WindowType::BlackmanHarris;

// A window's names: as the page lists it, and as the command line takes it and the print's
// description writes it.
struct WindowTypeNames {
    WindowType type;
    const char* label;   // "Blackman-Harris"
    const char* option;  // "blackman-harris"
};
// In windowType order, which is the page's list order.
inline constexpr WindowTypeNames WindowTypeList[] = {
    {WindowType::Hanning, "Hanning", "hanning"},
    {WindowType::Blackman, "Blackman", "blackman"},
    {WindowType::BlackmanHarris, "Blackman-Harris", "blackman-harris"}};

// The window of a settings value; nullopt for a number no window has.
constexpr std::optional<WindowType> WindowTypeOf(int windowType) {
    for (const WindowTypeNames& w : WindowTypeList)
        if (static_cast<int>(w.type) == windowType) return w.type;
    return std::nullopt;
}
// The window whose option name is `option` (exactly); nullopt for any other text.
constexpr std::optional<WindowType> WindowTypeNamed(std::string_view option) {
    for (const WindowTypeNames& w : WindowTypeList)
        if (option == w.option) return w.type;
    return std::nullopt;
}
constexpr const WindowTypeNames& NamesOf(WindowType type) {
    return WindowTypeList[static_cast<int>(type)];
}
static_assert(
    [] {
        int i = 0;
        for (const WindowTypeNames& w : WindowTypeList)
            if (static_cast<int>(w.type) != i++) return false;
        return true;
    }(),
    "WindowTypeList runs in windowType order");

inline constexpr int32_t WindowTableLength = 8192;
// Entries of a full 16384-value window; a frame of N values steps through the table
// with stride WindowSpan / N.
inline constexpr int32_t WindowSpan = 16384;

// Built once per process on first use (thread-safe) and never changed afterwards.
const float* HanningTable();         // 0.5 - 0.5 cos(2 pi i / 16385)
const float* BlackmanTable();        // 0.42 + 0.5 cos(2 pi (i - 8192) / 16384) + 0.08 cos(...)
const float* BlackmanHarrisTable();  // minimum 4-term, over 16385

// The table of a `windowType` (0 Hanning, 1 Blackman, 2 Blackman-Harris); null otherwise.
const float* WindowTableFor(int windowType);

// Sum of the squared window of a frame of `frameSize` values (a power of two, 1024 to
// 16384) as the engine applies it; 0 for a number no window has.
double WindowEnergy(int windowType, int32_t frameSize);

// w(d) of a frame of n values (n a power of two, 1024 to 16384): the table read forward
// for the first half and backward for the second, so the window is symmetric about
// (n - 1) / 2 and both ends are table[0].
inline float FrameWindowValue(const float* table, int32_t n, int32_t d) {
    const int32_t stride = WindowSpan / n;
    return d < n / 2 ? table[d * stride] : table[(n - 1 - d) * stride];
}
