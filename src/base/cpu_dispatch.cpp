// Finding what the processor runs (cpuid, xgetbv) and resolving each kernel family to its copy.
#include "base/cpu_dispatch.h"

#include <mutex>

#if ZR_CPU_X86_64
#include <cpuid.h>
#endif

namespace {

#if ZR_CPU_X86_64
// XCR0 through xgetbv, which needs no compiler option: the OS saves the YMM state only
// where bits 1 (SSE) and 2 (AVX) are set.
unsigned long long ReadXcr0() {
    unsigned eax, edx;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return (static_cast<unsigned long long>(edx) << 32) | eax;
}

bool DetectAvx2() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool osxsave = (ecx & bit_OSXSAVE) != 0;
    const bool avx = (ecx & bit_AVX) != 0;
    const bool fma = (ecx & bit_FMA) != 0;
    if (!osxsave || !avx || !fma) return false;
    // Must follow the OSXSAVE test: xgetbv is an invalid instruction where the system has not
    // enabled it.
    if ((ReadXcr0() & 0x6) != 0x6) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & bit_AVX2) != 0;
}

bool DetectAvx512() {
    // Also establishes OSXSAVE, which the ReadXcr0 call below depends on.
    if (!DetectAvx2()) return false;
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    const unsigned wanted = bit_AVX512F | bit_AVX512DQ | bit_AVX512BW | bit_AVX512VL;
    if ((ebx & wanted) != wanted) return false;
    // The opmask registers and both halves of the 512-bit registers (bits 5 to 7), besides
    // the SSE and AVX state.
    return (ReadXcr0() & 0xe6) == 0xe6;
}
#else
bool DetectAvx2() { return false; }
bool DetectAvx512() { return false; }
#endif

constexpr int NotForced = -1;

std::mutex g_familyLock;                       // guards the list and resolutions
const KernelFamilyBase* g_families = nullptr;  // every family resolved so far
std::atomic<int> g_forcedPath{NotForced};

}  // namespace

bool CpuHasAvx2() {
    static const bool has = DetectAvx2();
    return has;
}

bool CpuHasAvx512() {
    static const bool has = DetectAvx512();
    return has;
}

bool CpuRuns(CpuPath path) {
    switch (path) {
        case CpuPath::Baseline:
            return true;
        case CpuPath::Avx2:
            return CpuHasAvx2();
        case CpuPath::Avx512:
            return CpuHasAvx512();
    }
    return false;
}

CpuPath ActiveCpuPath() {
    const int forced = g_forcedPath.load(std::memory_order_acquire);
    if (forced != NotForced) return static_cast<CpuPath>(forced);
    if (CpuHasAvx512()) return CpuPath::Avx512;
    return CpuHasAvx2() ? CpuPath::Avx2 : CpuPath::Baseline;
}

// Callers hold g_familyLock, since the walk follows m_next while Resolve may want to add a family.
struct KernelFamilyRegistry {
    static void Repoint() {
        const CpuPath path = ActiveCpuPath();
        for (const KernelFamilyBase* f = g_families; f; f = f->m_next)
            f->m_active.store(f->Copy(path), std::memory_order_release);
    }
};

const void* KernelFamilyBase::Resolve() const {
    std::lock_guard<std::mutex> lock(g_familyLock);
    const void* table = m_active.load(std::memory_order_acquire);
    // Without this second look under the lock, a family could be linked twice and its m_next point
    // to itself, so that Repoint would never end.
    if (table) return table;  // another thread came first
    table = Copy(ActiveCpuPath());
    m_next = g_families;
    g_families = this;
    m_active.store(table, std::memory_order_release);
    return table;
}

bool ForceCpuPath(CpuPath path) {
    if (!CpuRuns(path)) return false;
    std::lock_guard<std::mutex> lock(g_familyLock);
    // Stored before Repoint, which reads it back through ActiveCpuPath.
    g_forcedPath.store(static_cast<int>(path), std::memory_order_release);
    KernelFamilyRegistry::Repoint();
    return true;
}

void ClearForcedCpuPath() {
    std::lock_guard<std::mutex> lock(g_familyLock);
    g_forcedPath.store(NotForced, std::memory_order_release);
    KernelFamilyRegistry::Repoint();
}
