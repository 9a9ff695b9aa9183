// Per-bin loops are the main cost beside the FFT. On x86-64 a second copy of each built
// for AVX2 is chosen at load time where the processor has it; AVX2 brings no fused
// multiply-add, so both copies perform the same single-precision operations and give the
// same results bit for bit. ThreadSanitizer instruments the clones' resolver, which the
// loader runs before the sanitizer's runtime exists: a build under it keeps one copy.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__) && !defined(__SANITIZE_THREAD__)
#define ZR_PER_BIN_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ZR_PER_BIN_CLONES
#endif
