// The property page's slider scales. The program sets values through the settings
// interface exactly as the page would, so decibels and alphas are first turned into
// slider positions and the positions into values with the page's own arithmetic.
#pragma once

inline constexpr double NoiseDbMin = -6.0, NoiseDbMax = 6.2;
inline constexpr double BandDbMin = -4.0, BandDbMax = 4.2;
inline constexpr double AlphaMin = 0.1, AlphaMax = 0.999;

// Nearest slider position of a decibel value (0.2 dB per step around the zero position).
int NoisePositionFromDb(double db);
int BandPositionFromDb(double db);
// Linear power factor of a position: 10^((p - zero) * 0.2 * 0.1), exponent in single
// precision, power in double, stored as single.
float NoiseFactorFromPosition(int position);
float BandFactorFromPosition(int position);

int AlphaPositionFromValue(double alpha);
float AlphaFromPosition(int position);
