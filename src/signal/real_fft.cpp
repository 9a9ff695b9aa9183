// The real FFT over FFTW's single-precision plans, shared per size and planning.
#include "signal/real_fft.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>

#include <fftw3.h>

#include "signal/plan_store.h"

namespace {

// FFTW's planner is not thread-safe; its execute functions are.
std::mutex g_plannerMutex;
std::atomic<FftPlanning> g_defaultPlanning{FftPlanning::Measured};
// [planning][order - MinOrder]
const RealFft* g_transforms[2][RealFft::MaxOrder - RealFft::MinOrder + 1];

// Plans are measured on 16-byte aligned arrays, so buffers handed to them later must be
// aligned the same way.
bool Aligned(const float* p) {
    return p != nullptr && (reinterpret_cast<std::uintptr_t>(p) & 15u) == 0;
}

}  // namespace

int FrameOrder(int32_t n) {
    for (int order = RealFft::MinOrder; order <= RealFft::MaxOrder; ++order)
        if (n == (int32_t{1} << order)) return order;
    return -1;
}

const RealFft* RealFft::ForOrder(int order) { return ForOrder(order, g_defaultPlanning.load()); }

const RealFft* RealFft::ForOrder(int order, FftPlanning planning) {
    if (order < MinOrder || order > MaxOrder) return nullptr;
    const bool quick = planning == FftPlanning::Quick;
    const unsigned flags = quick ? FFTW_ESTIMATE : FFTW_MEASURE;
    std::lock_guard<std::mutex> lock(g_plannerMutex);
    const RealFft*& slot = g_transforms[quick ? 1 : 0][order - MinOrder];
    if (slot != nullptr) return slot;

    if (!quick) ImportStoredPlans();
    const int n = 1 << order;
    float* real = fftwf_alloc_real(n);
    fftwf_complex* spectrum = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    if (real != nullptr && spectrum != nullptr) {
        forward = fftwf_plan_dft_r2c_1d(n, real, spectrum, flags);
        inverse = fftwf_plan_dft_c2r_1d(n, spectrum, real, flags);
    }
    fftwf_free(real);
    fftwf_free(spectrum);
    if (forward == nullptr || inverse == nullptr) {
        if (forward != nullptr) fftwf_destroy_plan(forward);
        if (inverse != nullptr) fftwf_destroy_plan(inverse);
        return nullptr;
    }
    if (!quick) StorePlans();
    // Kept for the life of the process: every filter of every stream shares them.
    slot = new (std::nothrow) RealFft(order, forward, inverse);
    if (slot == nullptr) {
        fftwf_destroy_plan(forward);
        fftwf_destroy_plan(inverse);
    }
    return slot;
}

void RealFft::SetDefaultPlanning(FftPlanning planning) { g_defaultPlanning.store(planning); }

// FFTW's half-complex array (re0, im0, re1, im1, ..., re(N/2), im(N/2)) differs from the
// packed layout only by the two zero imaginary parts of DC and Nyquist: packed[1 .. N-2]
// is complex[2 .. N-1].
bool RealFft::Forward(float* data, float* scratch) const {
    if (!Aligned(data) || !Aligned(scratch)) return false;
    fftwf_execute_dft_r2c(m_forward, data, reinterpret_cast<fftwf_complex*>(scratch));
    data[0] = scratch[0];
    std::memcpy(data + 1, scratch + 2, sizeof(float) * (m_n - 2));
    data[m_n - 1] = scratch[m_n];
    return true;
}

bool RealFft::Inverse(float* data, float* scratch) const {
    if (!Aligned(data) || !Aligned(scratch)) return false;
    scratch[0] = data[0];
    scratch[1] = 0.0f;
    std::memcpy(scratch + 2, data + 1, sizeof(float) * (m_n - 2));
    scratch[m_n] = data[m_n - 1];
    scratch[m_n + 1] = 0.0f;
    fftwf_execute_dft_c2r(m_inverse, reinterpret_cast<fftwf_complex*>(scratch), data);
    return true;
}
