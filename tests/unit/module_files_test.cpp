#include <string>

#include <gtest/gtest.h>

#include "host/module_directory.h"
#include "print/noise_print.h"
#include "temp_dir.h"

namespace {

TEST(ModuleDirectory, CutsAtTheLastSeparatorOfThePlatform) {
    struct Case {
        const char* path;
        const char* windows;  // with both separators
        const char* posix;    // with '/' only: a backslash belongs to a name
    } cases[] = {
        {"C:\\dir\\voruziR4.dll", "C:\\dir\\", ""},
        {"C:\\Program Files\\Zirido\\VoruziR4.DLL", "C:\\Program Files\\Zirido\\", ""},
        {"\\\\server\\share\\voruziR4.dll", "\\\\server\\share\\", ""},
        {"/usr/lib/x.so", "/usr/lib/", "/usr/lib/"},
        {"C:\\a/b\\voruziR4.dll", "C:\\a/b\\", "C:\\a/"},
        {"C:/a\\b/voruziR4.dll", "C:/a\\b/", "C:/a\\b/"},
        {"/opt/voruziR4.dll.d/voruziR4.dll", "/opt/voruziR4.dll.d/", "/opt/voruziR4.dll.d/"},
        {"voruziR4.dll", "", ""},
        {"C:\\dir\\", "C:\\dir\\", ""},
        {"/usr/lib/", "/usr/lib/", "/usr/lib/"},
        {"/", "/", "/"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DirectoryOfModulePath(c.path, "\\/"), c.windows);
        EXPECT_EQ(DirectoryOfModulePath(c.path, "/"), c.posix);
#ifdef _WIN32
        EXPECT_EQ(DirectoryOfModulePath(c.path), c.windows);
#else
        EXPECT_EQ(DirectoryOfModulePath(c.path), c.posix);
#endif
    }
}

// The size limit alone decides: both files hold the same print followed by white space,
// which a reader otherwise ignores.
TEST(NoisePrintFile, LargerThanTheLimitIsRefused) {
    const std::string print = "header\n2\n1.5\n2.5\n";
    for (size_t size : {NoisePrintFileLimit, NoisePrintFileLimit + 1}) {
        SCOPED_TRACE(size);
        TempDir dir;
        // Spaces pad the print to exactly the limit, then to one byte more. Only the second is
        // refused, which leaves binCount at 0 and the checked bin at NoisePrintFloor.
        dir.WriteFile(NoisePrintFileName, print + std::string(size - print.size(), ' '));
        NoisePrint p;
        const bool loaded = p.Load(dir.Path());
        EXPECT_EQ(loaded, size <= NoisePrintFileLimit);
        EXPECT_EQ(p.binCount, loaded ? 2 : 0);
        EXPECT_EQ(p.rawSpectrum[1], loaded ? 2.5f : NoisePrintFloor);
    }
}

}  // namespace
