// Portable vector log, exp, log10 and 10^x for builds without the vector maths library.
#include "rules/vector_maths_portable.h"

namespace {

using namespace portable_maths;

// Log and exp share one signature, as do log10 and exp10, so the initialisers below must keep this
// order: a swapped pair would compile.
struct PortableMaths {
    void (*log)(const double*, double*, int32_t);
    void (*exp)(const double*, double*, int32_t);
    void (*log10)(const float*, float*, int32_t);
    void (*exp10)(const float*, float*, int32_t);
};

// The empty template arguments leave WholeVectors false, which is what allows any n: 6 values run
// as one full vector and a padded one holding 2.
constexpr PortableMaths Baseline{
    KernelCopies<LogLoop<>>::Baseline, KernelCopies<ExpLoop<>>::Baseline,
    KernelCopies<Log10Loop<>>::Baseline, KernelCopies<Exp10Loop<>>::Baseline};
constexpr PortableMaths Avx2{KernelCopies<LogLoop<>>::Avx2, KernelCopies<ExpLoop<>>::Avx2,
                             KernelCopies<Log10Loop<>>::Avx2, KernelCopies<Exp10Loop<>>::Avx2};
constinit KernelFamily<PortableMaths> Maths(Baseline, Avx2);

}  // namespace

// The copy is looked up on each call, not kept by the caller.
void PortableLog(const double* in, double* out, int32_t n) { Maths.Active().log(in, out, n); }
void PortableExp(const double* in, double* out, int32_t n) { Maths.Active().exp(in, out, n); }
void PortableLog10(const float* in, float* out, int32_t n) { Maths.Active().log10(in, out, n); }
void PortableExp10(const float* in, float* out, int32_t n) { Maths.Active().exp10(in, out, n); }
