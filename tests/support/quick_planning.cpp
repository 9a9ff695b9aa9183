// Linked into every test program: estimated FFT plans instead of measured ones. Measuring
// costs up to a second per frame size in each process, and tests check values, not speed.
#include "signal/real_fft.h"

namespace {
const bool g_quickPlanning = (RealFft::SetDefaultPlanning(FftPlanning::Quick), true);
}  // namespace
