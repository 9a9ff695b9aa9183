#include "rules/vector_maths_portable.h"

#include <cmath>

namespace {

// 10^x as exp(x ln 10): for |x| up to the float range (about 45) the product's rounding moves
// the result by some 1e-14 of itself, far under half a float's last place, and exp is
// cheaper than pow.
constexpr double Ln10 = 2.302585092994045684;

}  // namespace

void PortableLog(const double* in, double* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = std::log(in[i]);
}

void PortableExp(const double* in, double* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) out[i] = std::exp(in[i]);
}

void PortableLog10(const float* in, float* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<float>(std::log10(static_cast<double>(in[i])));
}

void PortableExp10(const float* in, float* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
        out[i] = static_cast<float>(std::exp(static_cast<double>(in[i]) * Ln10));
    }
}
