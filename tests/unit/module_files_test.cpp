#include <string>

#include <gtest/gtest.h>

#include "host/noise_print.h"
#include "temp_dir.h"

namespace {

// The size limit alone decides: both files hold the same print followed by white space,
// which a reader otherwise ignores.
TEST(NoisePrintFile, LargerThanTheLimitIsRefused) {
    const std::string print = "header\n2\n1.5\n2.5\n";
    for (size_t size : {NoisePrintFileLimit, NoisePrintFileLimit + 1}) {
        SCOPED_TRACE(size);
        TempDir dir;
        dir.WriteFile(NoisePrintFileName, print + std::string(size - print.size(), ' '));
        NoisePrint p;
        const bool loaded = p.Load(dir.Path());
        EXPECT_EQ(loaded, size <= NoisePrintFileLimit);
        EXPECT_EQ(p.binCount, loaded ? 2 : 0);
        EXPECT_EQ(p.rawSpectrum[1], loaded ? 2.5f : NoisePrintFloor);
    }
}

}  // namespace
