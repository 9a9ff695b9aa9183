// The perceptual model's log, exp, log10 and 10^x for builds without the vector maths library
// (the Windows cross build). Written on four-lane vectors of doubles so that the AVX2 copy of
// a kernel computes four values at once and the baseline copy two; the lanes use only
// additions, multiplications, one division and bit operations, all correctly rounded, so the
// two copies agree bit for bit. The double functions are within 1 ulp; the float ones are
// computed in double and rounded once. Built everywhere, so that tests can hold them against
// the library's.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/cpu_dispatch.h"

// n values each, in place allowed, any n. These run the copy of this processor (or the one a
// test forced, base/cpu_dispatch.h); the kernels inline the loops below instead.
void PortableLog(const double* in, double* out, int32_t n);
void PortableExp(const double* in, double* out, int32_t n);
void PortableLog10(const float* in, float* out, int32_t n);
void PortableExp10(const float* in, float* out, int32_t n);

namespace portable_maths {

// Four lanes. The lane functions work in place: a 32-byte vector passed or returned by value
// would change the Windows ABI in the baseline copy (and draw a warning), even when inlined.
typedef double Double4 __attribute__((vector_size(32)));
typedef uint64_t Bits4 __attribute__((vector_size(32)));
typedef float Float4 __attribute__((vector_size(16)));

// ln 2 in two parts: the high part's 42 bits leave room for a factor below 2^11 (any binary
// exponent of a double), so that its product is exact.
constexpr double Ln2Hi = 0x1.62e42fefa3800p-1;
constexpr double Ln2Lo = 0x1.ef35793c76730p-45;
constexpr double InvLn2 = 0x1.71547652b82fep+0;
constexpr double Ln10 = 0x1.26bb1bbb55516p+1;
constexpr double InvLn10 = 0x1.bcb7b1526e50ep-2;
// Added to a value below 2^51 in magnitude, rounds it to an integer held in the low bits.
constexpr double Shifter = 0x1.8p52;
constexpr uint64_t ShifterBits = std::bit_cast<uint64_t>(Shifter);
constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

// (e^r - 1 - r) / r^2 on |r| <= ln 2 / 2 (widened by 1e-4): the polynomial through its values
// at the 11 Chebyshev nodes; e^r from it is within 2^-61 of its value.
constexpr double ExpTail[] = {0x1.0000000000000p-1,  0x1.5555555555557p-3,  0x1.5555555555556p-5,
                              0x1.11111111100dcp-7,  0x1.6c16c16c162d4p-10, 0x1.a01a01abe7fe1p-13,
                              0x1.a01a01a6d889cp-16, 0x1.71de0231960ebp-19, 0x1.27e4db646b17ep-22,
                              0x1.af4de97ca4194p-26, 0x1.1f730349868cep-29};
// (2 atanh s / s - 2) / s^2 = 2/3 + 2z/5 + 2z^2/7 + ... in z = s^2 <= (3 - 2 sqrt 2)^2 (widened
// by 1e-4): the polynomial through its values at the 7 Chebyshev nodes; ln m from it is within
// 2^-57 of its value.
constexpr double AtanhTail[] = {0x1.5555555555558p-1, 0x1.99999999952d7p-2, 0x1.2492492df281ap-2,
                                0x1.c71c62e3f11e6p-3, 0x1.7462b51cb66b1p-3, 0x1.39fe51a7c18f9p-3,
                                0x1.2b5900de53b32p-3};

// The same two polynomials of lower degree, for the single-precision functions: within 2^-49
// and 2^-50, far closer than the final rounding to float needs.
constexpr double ExpTailShort[] = {
    0x1.0000000000000p-1,  0x1.5555555553b78p-3,  0x1.5555555554cb7p-5,
    0x1.1111111c478ebp-7,  0x1.6c16c1738ff55p-10, 0x1.a019ada3609f3p-13,
    0x1.a019c9a5652d3p-16, 0x1.72c72ca338df0p-19, 0x1.2880411bad1aap-22};
constexpr double AtanhTailShort[] = {0x1.55555555553b8p-1, 0x1.9999999b86b7cp-2,
                                     0x1.2492462aa8c89p-2, 0x1.c71fcd1ced0aep-3,
                                     0x1.7382d06f0c1dep-3, 0x1.546adfbbda333p-3};

// e^x. x = n ln 2 + r with |r| <= ln 2 / 2, e^r from a polynomial, the leading 1 + r added in two
// parts so that the sum rounds once. The input is clamped to where e^x is still above half the
// least denormal or below 2^1025, and 2^n applied as two factors, so that overflow gives +inf and
// underflow 0 or the denormal without a branch; NaN passes through.
ZR_KERNEL_BODY void ExpLanes(Double4& v) {
    Double4 x = v < -746.0 ? -746.0 : v;
    x = x > 710.0 ? 710.0 : x;
    const Double4 shifted = x * InvLn2 + Shifter;
    const Double4 nf = shifted - Shifter;
    const Double4 hi = x - nf * Ln2Hi;  // exact
    const Double4 lo = nf * Ln2Lo;
    const Double4 r = hi - lo;
    // Estrin's scheme: short dependency chains keep the vector units busy.
    const Double4 r2 = r * r;
    const Double4 r4 = r2 * r2;
    const Double4 r8 = r4 * r4;
    const Double4 low = (ExpTail[0] + ExpTail[1] * r) + r2 * (ExpTail[2] + ExpTail[3] * r);
    const Double4 middle = (ExpTail[4] + ExpTail[5] * r) + r2 * (ExpTail[6] + ExpTail[7] * r);
    const Double4 high = (ExpTail[8] + ExpTail[9] * r) + r2 * ExpTail[10];
    const Double4 tail = r2 * ((low + r4 * middle) + r8 * high);
    const Double4 head = 1.0 + hi;
    const Double4 headError = (1.0 - head) + hi;
    const Double4 er = head + ((tail - lo) + headError);

    // 2^n as 2^floor(n/2) 2^(n - floor(n/2)), each factor normal: from t = n + 2046 (positive),
    // the biased exponents are t/2 and t - t/2.
    const Bits4 t = (Bits4)shifted - (ShifterBits - 2046);
    const Bits4 half = t >> 1;
    v = er * (Double4)(half << 52) * (Double4)((t - half) << 52);
}

// x = 2^(e + 1022) m with m in [sqrt 1/2, sqrt 2), for a positive normal x.
ZR_KERNEL_BODY void Decompose(const Double4& x, Double4& e, Double4& m) {
    // Subtracting sqrt 1/2's fraction bits carries into the exponent field exactly where m
    // passes sqrt 2.
    constexpr uint64_t FractionBits = (uint64_t(1) << 52) - 1;
    constexpr uint64_t SqrtHalfFraction =
        std::bit_cast<uint64_t>(0x1.6a09e667f3bcdp-1) & FractionBits;
    const Bits4 bits = (Bits4)x;
    const Bits4 field = (bits - SqrtHalfFraction) & ~FractionBits;
    m = (Double4)(bits - field + (uint64_t(1022) << 52));
    // The field (1 to 2046) as a double, from the bits of 2^52 + field.
    e = (Double4)((field >> 52) | std::bit_cast<uint64_t>(0x1p52)) - 0x1p52;
}

// ln x where the logarithm y of a positive finite x is computed: -inf for 0, +inf itself, NaN
// for a negative x or NaN.
ZR_KERNEL_BODY void SelectLogSpecials(const Double4& x, Double4& y) {
    y = x == Infinity ? Infinity : y;
    y = x > 0.0 ? y : (x == 0.0 ? -Infinity : NotANumber);
}

// ln x. x = 2^e m with m in [sqrt 1/2, sqrt 2), denormals first scaled by 2^54. With g = m - 1
// (exact) and s = g / (2 + g), ln m = 2 atanh s = g - (g^2/2 - s (g^2/2 + R)), R = 2s^2/3 +
// 2s^4/5 + ... from a polynomial; g is exact and the correction small beside it, so the sum is
// within 1 ulp. 0 gives -inf, +inf itself, a negative x or NaN gives NaN.
ZR_KERNEL_BODY void LogLanes(Double4& v) {
    const Double4 x = v;
    const auto tiny = x < std::numeric_limits<double>::min();
    Double4 e, m;
    Decompose(tiny ? x * 0x1p54 : x, e, m);
    e -= tiny ? 1022.0 + 54.0 : 1022.0;

    const Double4 g = m - 1.0;
    const Double4 s = g / (2.0 + g);
    const Double4 z = s * s;
    const Double4 z2 = z * z;
    const Double4 z4 = z2 * z2;
    const Double4 series =
        ((AtanhTail[0] + AtanhTail[1] * z) + z2 * (AtanhTail[2] + AtanhTail[3] * z)) +
        z4 * ((AtanhTail[4] + AtanhTail[5] * z) + z2 * AtanhTail[6]);
    const Double4 rest = z * series;
    const Double4 halfSquare = 0.5 * g * g;
    v = e * Ln2Hi + (g - (halfSquare - (s * (halfSquare + rest) + e * Ln2Lo)));
    SelectLogSpecials(x, v);
}

// log10 x = ln x / ln 10 and 10^x = e^(x ln 10) in double, each rounded once to float, the
// double results within some 2^-46 of their values: far under half a float's last place, so
// that the float is the correctly rounded one but for the rarest halfway cases. Float inputs
// are normal doubles, and results beyond the float range need no more than to stay beyond it,
// which spares the double functions' care at the range ends.
ZR_KERNEL_BODY void Log10Lanes(Float4& v) {
    const Double4 x = __builtin_convertvector(v, Double4);
    Double4 e, m;
    Decompose(x, e, m);
    e -= 1022.0;
    // ln m = 2s + s z P(z), as in LogLanes.
    const Double4 g = m - 1.0;
    const Double4 s = g / (2.0 + g);
    const Double4 z = s * s;
    const Double4 z2 = z * z;
    const Double4 series = ((AtanhTailShort[0] + AtanhTailShort[1] * z) +
                            z2 * (AtanhTailShort[2] + AtanhTailShort[3] * z)) +
                           (z2 * z2) * (AtanhTailShort[4] + AtanhTailShort[5] * z);
    Double4 y = (e * Ln2Hi + (e * Ln2Lo + s * (z * series))) + 2.0 * s;
    SelectLogSpecials(x, y);
    v = __builtin_convertvector(y * InvLn10, Float4);
}
// e^y with |y| <= 130: beyond, the float result is 0 or +inf all the same.
ZR_KERNEL_BODY void Exp10Lanes(Float4& v) {
    Double4 y = __builtin_convertvector(v, Double4) * Ln10;
    y = y < -130.0 ? -130.0 : y;
    y = y > 130.0 ? 130.0 : y;
    const Double4 shifted = y * InvLn2 + Shifter;
    const Double4 nf = shifted - Shifter;
    const Double4 r = (y - nf * Ln2Hi) - nf * Ln2Lo;
    const Double4 r2 = r * r;
    const Double4 r4 = r2 * r2;
    const Double4 low =
        (ExpTailShort[0] + ExpTailShort[1] * r) + r2 * (ExpTailShort[2] + ExpTailShort[3] * r);
    const Double4 high =
        (ExpTailShort[4] + ExpTailShort[5] * r) + r2 * (ExpTailShort[6] + ExpTailShort[7] * r);
    const Double4 tail = r2 * ((low + r4 * high) + (r4 * r4) * ExpTailShort[8]);
    const Double4 er = 1.0 + (r + tail);
    const Bits4 n = (Bits4)shifted - ShifterBits;
    v = __builtin_convertvector(er * (Double4)((n + 1023) << 52), Float4);
}

// Four values at a time. The last partial vector goes through a padded copy, or, where the
// arrays hold whole vectors (WholeVectors), is computed in place like the others.
template <typename Real, typename Lanes, void (*F)(Lanes&), bool WholeVectors>
ZR_KERNEL_BODY void ForEachVector(const Real* in, Real* out, int32_t n) {
    const int32_t whole = WholeVectors ? n : n & ~3;
    int32_t i = 0;
    for (; i < whole; i += 4) {
        Lanes v;
        std::memcpy(&v, in + i, sizeof v);
        F(v);
        std::memcpy(out + i, &v, sizeof v);
    }
    if (!WholeVectors && i < n) {
        Lanes v = {1, 1, 1, 1};
        for (int32_t k = 0; k < n - i; ++k) v[k] = in[i + k];
        F(v);
        for (int32_t k = 0; k < n - i; ++k) out[i + k] = v[k];
    }
}

template <bool WholeVectors = false>
ZR_KERNEL_BODY void LogLoop(const double* in, double* out, int32_t n) {
    ForEachVector<double, Double4, LogLanes, WholeVectors>(in, out, n);
}
template <bool WholeVectors = false>
ZR_KERNEL_BODY void ExpLoop(const double* in, double* out, int32_t n) {
    ForEachVector<double, Double4, ExpLanes, WholeVectors>(in, out, n);
}
template <bool WholeVectors = false>
ZR_KERNEL_BODY void Log10Loop(const float* in, float* out, int32_t n) {
    ForEachVector<float, Float4, Log10Lanes, WholeVectors>(in, out, n);
}
template <bool WholeVectors = false>
ZR_KERNEL_BODY void Exp10Loop(const float* in, float* out, int32_t n) {
    ForEachVector<float, Float4, Exp10Lanes, WholeVectors>(in, out, n);
}

}  // namespace portable_maths
