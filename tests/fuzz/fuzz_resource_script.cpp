// The resource script reader over any text, with either build's symbols: it reads the
// script or names the line it stopped at, and never reads out of bounds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "resource_script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const char* identity : {"_P4", "_P3"}) {
        zwin::ResourceSet set;
        std::string error;
        const bool read = zwin::ParseResourceScript(text, {identity}, &set, &error);
        FUZZ_CHECK(read || !error.empty());
    }
    return 0;
}
