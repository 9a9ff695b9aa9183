// The per-bin loops around the frame engine's transforms, each in the processor's copy
// (base/cpu_dispatch.h): power of a spectrum, its rebuilding from a rule's power, cutting
// a frame from a block, overlap-adding it back, and normalising by the window sums.
#pragma once

#include <cstdint>

#include "base/spectral_frame.h"

// Which pair of spectrum loops the engine runs; the literal one is the fast one's reference.
enum class SynthesisPath { Fast, Literal };

// Power (and, for the literal path, phase) of a packed spectrum in frame.samples, and
// the packed spectrum rebuilt from the rule's power. The fast pair never computes
// angles: the analysed Rk, Ik are still in samples at synthesis (rules do not touch
// them), and m cos(atan2(I, R)) = R m / |X|, m sin(atan2(I, R)) = I m / |X|, with
// (m, 0) where |X| = 0 as atan2(0, 0) = 0. It leaves `phase` unwritten.
void AnalyseSpectrum(SpectralFrame& frame);
void ResynthesiseSpectrum(SpectralFrame& frame);
// The same by the literal formulas: phase = atan2, R = m cos, I = m sin.
void AnalyseSpectrumLiteral(SpectralFrame& frame);
void ResynthesiseSpectrumLiteral(SpectralFrame& frame);

// A frame of n values cut from the block at `in` and windowed: s = in w. The three
// buffers do not overlap.
void CutFrame(const float* in, const float* w, float* s, int32_t n);
// The first `count` values of a rebuilt frame added to the block (acc) and its window to
// the window sums (sum).
void AccumulateFrame(const float* s, const float* w, float* acc, float* sum, int32_t count);
// Each of `count` output values divided by nf times its window sum.
void NormaliseByWindowSums(float* out, const float* sum, float nf, int32_t count);
