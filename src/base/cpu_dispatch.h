// Processor-specific copies of the per-bin loops. Each kernel family (a table of function
// pointers) is built three times from the same always-inline bodies: for the baseline
// instruction set, for AVX2 and for AVX-512 at its full width. The family resolves to one
// copy on first use. No copy uses fused multiply-add and the build turns contraction off,
// so all perform the same single-precision operations and give the same results bit for
// bit; only the vector width differs. Plain target attributes only: no loader-resolved
// clones, which a Windows build would not have.
#pragma once

#include <atomic>

#if defined(__x86_64__) || defined(_M_X64)
#define ZR_CPU_X86_64 1
#define ZR_TARGET_AVX2 __attribute__((target("avx2")))
// GCC keeps to 256-bit vectors unless told; Clang takes the width from the target alone and
// knows no such option.
#if defined(__clang__)
#define ZR_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512dq")))
#else
#define ZR_TARGET_AVX512 \
    __attribute__((target("avx2,avx512f,avx512vl,avx512bw,avx512dq,prefer-vector-width=512")))
#endif
#else
#define ZR_CPU_X86_64 0
#define ZR_TARGET_AVX2
#define ZR_TARGET_AVX512
#endif

// A kernel's body, inlined into each copy so that each is compiled for its own target.
#define ZR_KERNEL_BODY inline __attribute__((always_inline))

enum class CpuPath : int { Baseline = 0, Avx2 = 1, Avx512 = 2 };
constexpr int CpuPathCount = 3;

// True where the processor and the operating system run AVX2 code with FMA (the vector maths
// library's AVX2 functions use FMA; our own loops do not). Found once with cpuid; thread-safe.
// False on other architectures.
bool CpuHasAvx2();
// The same for AVX-512 (foundation, VL, BW and DQ) with the 512-bit state saved by the
// operating system; implies CpuHasAvx2.
bool CpuHasAvx512();
// Whether the processor runs the given copy.
bool CpuRuns(CpuPath path);

// The copy that every family takes: the widest the processor has, unless a test forced
// another.
CpuPath ActiveCpuPath();

// For tests: makes every family, resolved or not, take the given copy. Forcing a copy the
// processor cannot run is refused (false) and changes nothing.
bool ForceCpuPath(CpuPath path);
// For tests: back to the processor's own choice.
void ClearForcedCpuPath();

// The copies of one kernel from its body: Baseline, Avx2 and Avx512 take the body's
// parameters.
template <auto Body>
struct KernelCopies;
template <typename... Args, void (*Body)(Args...)>
struct KernelCopies<Body> {
    static void Baseline(Args... args) { Body(args...); }
    ZR_TARGET_AVX2 static void Avx2(Args... args) { Body(args...); }
    ZR_TARGET_AVX512 static void Avx512(Args... args) { Body(args...); }
};

class KernelFamilyBase {
public:
    KernelFamilyBase(const KernelFamilyBase&) = delete;
    KernelFamilyBase& operator=(const KernelFamilyBase&) = delete;

protected:
    constexpr KernelFamilyBase(const void* baseline, const void* avx2, const void* avx512)
        : m_copies{baseline, avx2, avx512} {}

    const void* Active() const {
        const void* table = m_active.load(std::memory_order_acquire);
        return table ? table : Resolve();
    }
    const void* Copy(CpuPath path) const { return m_copies[static_cast<int>(path)]; }

private:
    friend struct KernelFamilyRegistry;
    const void* Resolve() const;

    const void* const m_copies[CpuPathCount];
    mutable std::atomic<const void*> m_active{nullptr};
    mutable const KernelFamilyBase* m_next = nullptr;  // the families resolved so far
};

// A family's table in its copies. Meant for namespace-scope constinit objects.
template <typename Table>
class KernelFamily : public KernelFamilyBase {
public:
    constexpr KernelFamily(const Table& baseline, const Table& avx2, const Table& avx512)
        : KernelFamilyBase(&baseline, &avx2, &avx512) {}
    // A family without a copy of its own for AVX-512 runs its AVX2 copy there.
    constexpr KernelFamily(const Table& baseline, const Table& avx2)
        : KernelFamilyBase(&baseline, &avx2, &avx2) {}

    // The copy of this processor (or the forced one), resolved on the first call.
    const Table& Active() const { return *static_cast<const Table*>(KernelFamilyBase::Active()); }
    const Table& Copy(CpuPath path) const {
        return *static_cast<const Table*>(KernelFamilyBase::Copy(path));
    }
};
