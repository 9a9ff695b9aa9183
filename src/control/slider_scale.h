// The page's sliders: trackbar ranges and the arithmetic between a trackbar position and
// the value it stands for. The command-line host sets values through the same positions,
// so a typed value lands on what the page would store.
#pragma once

#include "control/settings.h"

struct SliderRange {
    int min, max, ticFrequency, pageSize;
};

// The overlap slider's position is the percentage itself.
inline constexpr SliderRange OverlapSlider{MinOverlapPercent, MaxOverlapPercent, 10, 5};
// 0.2 dB a position, 30 = 0 dB; 61 rather than 60 so that the top reads +6.2 dB.
inline constexpr SliderRange NoiseSlider{0, 61, 6, 6};
inline constexpr SliderRange AlphaSlider{1, 36, 1, 2};
// 0.2 dB a position, 20 = 0 dB; 41 rather than 40 so that the end reads +4.2 dB.
inline constexpr SliderRange BandSlider{0, 41, 6, 6};

inline constexpr int NoiseZeroPosition = 30;
inline constexpr int BandZeroPosition = 20;
inline constexpr double DbPerPosition = 0.2;

// Alpha of a position: 0.1 steps up to 8, 0.01 steps up to 27 (0.99), 0.001 steps beyond.
template <class T>
constexpr T AlphaAtPosition(int p) {
    if (p <= 8) return static_cast<T>(p) * static_cast<T>(0.1);
    if (p <= 27) return static_cast<T>(p - 8) * static_cast<T>(0.01) + static_cast<T>(0.8);
    return static_cast<T>(p - 26) * static_cast<T>(0.001) + static_cast<T>(0.989);
}

// The values at the ends of each slider.
inline constexpr double NoiseDbMin = (NoiseSlider.min - NoiseZeroPosition) * DbPerPosition;
inline constexpr double NoiseDbMax = (NoiseSlider.max - NoiseZeroPosition) * DbPerPosition;
inline constexpr double BandDbMin = (BandSlider.min - BandZeroPosition) * DbPerPosition;
inline constexpr double BandDbMax = (BandSlider.max - BandZeroPosition) * DbPerPosition;
inline constexpr double AlphaMin = AlphaAtPosition<double>(AlphaSlider.min);
inline constexpr double AlphaMax = AlphaAtPosition<double>(AlphaSlider.max);

// Linear power factor of a position: 10^((p - zero) * 0.2 * 0.1), exponent in single
// precision, power in double, stored as single.
float NoiseFactorFromPosition(int position);
float BandFactorFromPosition(int position);
float AlphaFromPosition(int position);

// Positions of values read back from the filter, rounded in single precision. Values from
// outside (NaN, huge) land inside every slider's reach and are then clamped by the
// trackbar.
int NoisePositionFromFactor(float factor);
int BandPositionFromFactor(float factor);
int AlphaPositionFromSetting(float alpha);

// Positions of typed-in values (decibels, alpha), rounded in double precision.
int NoisePositionFromDb(double db);
int BandPositionFromDb(double db);
int AlphaPositionFromValue(double alpha);

// 10 log10 of a factor, in single precision: the decibels the page shows.
float FactorToDb(float factor);
