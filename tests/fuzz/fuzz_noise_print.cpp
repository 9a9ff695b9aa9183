// The noise print file's reader over any text: it takes a sound print whole or reports
// none, and either way leaves every array in a state the rules can use.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "print/noise_print.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NoisePrint print;
    const bool sound = print.Parse(std::string_view(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(print.fileMissing == !sound);
    if (sound) {
        FUZZ_CHECK(print.binCount >= 1 && print.binCount <= NoisePrintCapacity);
    } else {
        FUZZ_CHECK(print.binCount == 0);
    }
    for (int32_t k = 0; k < NoisePrintCapacity; ++k) {
        const float raw = print.rawSpectrum[k];
        FUZZ_CHECK(std::isfinite(raw) && raw >= 0.0f);
        FUZZ_CHECK(!std::signbit(raw));
        if (k >= print.binCount) FUZZ_CHECK(raw == NoisePrintFloor);
        FUZZ_CHECK(print.scaledSpectrum[k] == raw);
    }
    return 0;
}
