// The perceptual model's log, exp, log10 and 10^x from the C++ library, for builds without
// the vector maths library (the Windows cross build). Scalar and in double precision, so the
// single-precision functions round once, from a result far closer than a float's last place.
// Built everywhere, so that tests can hold it against the library's.
#pragma once

#include <cstdint>

// n values each, in place allowed.
void PortableLog(const double* in, double* out, int32_t n);
void PortableExp(const double* in, double* out, int32_t n);
void PortableLog10(const float* in, float* out, int32_t n);
void PortableExp10(const float* in, float* out, int32_t n);
