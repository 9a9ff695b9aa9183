// The real FFT of the frame engine, in place on N floats (N = 2^order, order 10 to 14).
//
// Packed layout of a spectrum X[k] = Rk + i Ik, k = 0 .. N/2:
//     [ R0, R1, I1, R2, I2, ..., R(N/2-1), I(N/2-1), R(N/2) ]
// DC and Nyquist are real, so N floats hold the whole spectrum.
//
// Forward computes X[k] = sum x[n] e^(-2 pi i k n / N) without scaling. Inverse takes a
// packed spectrum back to N real values WITHOUT the 1/N factor: Inverse(Forward(x)) =
// N x. Callers divide N out themselves.
//
// Threads: one shared transform per order and planning for the whole process. ForOrder may
// be called from any thread (plan creation is serialised inside); Forward and Inverse are
// const and may run concurrently on different buffers.
//
// Buffers: `data` and `scratch` must be 16-byte aligned (FloatBuffer is) and must not
// overlap; `scratch` holds ScratchLength(N) floats owned by the caller, so that nothing
// is allocated per frame. Its content is clobbered.
#pragma once

#include <cstdint>

struct fftwf_plan_s;

// How a transform's plans are made. Measured plans run 20 to 35 % faster than quick
// (estimated) ones but take some 0.3 to 0.8 s of CPU per size to make, once per process;
// quick ones suit short-lived work such as a picture or a test. Both kinds are kept apart,
// and their results agree within rounding.
enum class FftPlanning { Measured, Quick };

class RealFft {
public:
    static constexpr int MinOrder = 10;
    static constexpr int MaxOrder = 14;

    static constexpr int32_t ScratchLength(int32_t n) { return n + 2; }

    // The shared transform of 2^order values with plans of the given kind; null when the
    // order is outside 10 .. 14 or the plans could not be made (out of memory).
    static const RealFft* ForOrder(int order, FftPlanning planning);
    // The same with the program's default planning, which the frame engine uses.
    static const RealFft* ForOrder(int order);

    // The program's default planning: Measured unless a program that wants one kind
    // throughout (a test program) sets it, once, at its start and before any plan is asked
    // for. It never changes what ForOrder with an explicit planning returns.
    static void SetDefaultPlanning(FftPlanning planning);

    int32_t Size() const { return m_n; }
    int Order() const { return m_order; }

    // Return false, transforming nothing, when a buffer is misaligned or null.
    bool Forward(float* data, float* scratch) const;
    bool Inverse(float* data, float* scratch) const;

    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

private:
    RealFft(int order, fftwf_plan_s* forward, fftwf_plan_s* inverse)
        : m_order(order), m_n(int32_t{1} << order), m_forward(forward), m_inverse(inverse) {}

    int m_order;
    int32_t m_n;
    fftwf_plan_s* m_forward;  // real -> half-complex array of N/2 + 1
    fftwf_plan_s* m_inverse;  // half-complex -> real, unscaled
};

// log2 of a frame size of 1024 .. 16384 that is a power of two; -1 for anything else.
int FrameOrder(int32_t n);
