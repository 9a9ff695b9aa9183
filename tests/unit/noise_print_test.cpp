#include "print/noise_print.h"
#include "base/user_place.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <clocale>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

const char* const kFile = "vidivo.dat";
const float kFloor = 1e-10f;
const double kEdges[26] = {0,    100,  200,  300,  400,  510,   630,   770,  920,
                           1080, 1270, 1480, 1720, 2000, 2320,  2700,  3150, 3700,
                           4400, 5300, 6400, 7700, 9500, 12000, 15500, 22050};

// Distinct, exactly representable values with 6 or fewer significant digits, so that
// they survive the text file unchanged.
float Value(int k) { return 0.25f * static_cast<float>(k + 1); }

std::string PrintText(int count, int values, const std::string& eol = "\n") {
    std::ostringstream out;
    out << "any header" << eol << count << eol;
    for (int k = 0; k < values; ++k) out << Value(k) << eol;
    return out.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Checks the state of a print with no usable content: absent, floor in both spectra.
void ExpectAbsent(const NoisePrint& p) {
    EXPECT_TRUE(p.fileMissing);
    EXPECT_EQ(p.binCount, 0);
    EXPECT_EQ(p.frameCount, 0);
    for (int k = 0; k < NoisePrintCapacity; ++k) {
        ASSERT_EQ(p.rawSpectrum[k], kFloor) << "bin " << k;
        ASSERT_EQ(p.scaledSpectrum[k], kFloor) << "bin " << k;
    }
}

// A print of 1024 bins loaded from a hand-made file.
void LoadThousand(NoisePrint& p, const TempDir& dir) {
    dir.WriteFile(kFile, PrintText(1024, 1024));
    ASSERT_TRUE(p.Load(dir.Path()));
}

// Switches to a locale whose decimal point is a comma: an installed one, else one
// generated into the directory. Returns false when neither is possible.
bool UseCommaLocale(const TempDir& dir) {
    auto comma = [] {
        char text[16];
        std::snprintf(text, sizeof(text), "%g", 1.5);
        return std::string(text) == "1,5";
    };
    auto tryLocale = [&](const char* name) { return std::setlocale(LC_ALL, name) && comma(); };
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (tryLocale(name)) return true;
    const std::string command =
        "localedef -i de_DE -f UTF-8 " + dir.File("de_DE.UTF-8") + " >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
        ::setenv("LOCPATH", dir.Path().c_str(), 1);
        if (tryLocale("de_DE.UTF-8")) return true;
    }
    std::setlocale(LC_ALL, "C");
    return false;
}

}  // namespace

TEST(NoisePrintLoad, ReadsCountAndValuesWithEitherLineEnd) {
    for (const char* eol : {"\n", "\r\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
        TempDir dir;
        NoisePrint p;
        dir.WriteFile(kFile, PrintText(1024, 1024, eol));
        ASSERT_TRUE(p.Load(dir.Path()));
        EXPECT_FALSE(p.fileMissing);
        EXPECT_EQ(p.binCount, 1024);
        EXPECT_EQ(p.frameCount, 0);
        for (int k = 0; k < NoisePrintCapacity; ++k) {
            ASSERT_EQ(p.rawSpectrum[k], k < 1024 ? Value(k) : kFloor) << "bin " << k;
            ASSERT_EQ(p.scaledSpectrum[k], p.rawSpectrum[k]) << "bin " << k;
        }
    }
}

TEST(NoisePrintLoad, MissingFileAfterAPrintGivesTheEmptyState) {
    TempDir dir;
    NoisePrint p;
    for (int k = 0; k < NoisePrintCapacity; ++k) EXPECT_EQ(p.rawSpectrum[k], 0.0f);
    LoadThousand(p, dir);
    std::remove(dir.File(kFile).c_str());
    EXPECT_FALSE(p.Load(dir.Path()));
    ExpectAbsent(p);
}

// Outside input: a file is taken whole or treated as absent. Values are only read far
// enough to judge them; a refused file never leaves any of them behind.
TEST(NoisePrintLoad, MalformedFiles) {
    const std::string header(300, 'h');
    struct Case {
        const char* what;
        std::string text;
        int loadedBins;  // 0: refused
        std::vector<float> values;
    } cases[] = {
        {"empty file", "", 0, {}},
        {"header only", "header\n", 0, {}},
        {"count not a number", "h\nabc\n1\n", 0, {}},
        {"count with a fraction", "h\n4.0\n1\n2\n3\n4\n", 0, {}},
        {"negative count", "h\n-5\n1\n", 0, {}},
        {"count zero", "h\n0\n", 0, {}},
        {"count overflows int32", "h\n99999999999\n1\n", 0, {}},
        {"count above 8192", PrintText(8193, 8193), 0, {}},
        {"fewer values than the count", "h\n4\n1\n2\n3\n", 0, {}},
        {"negative value", "h\n4\n1\n-2\n3\n4\n", 0, {}},
        {"nan", "h\n4\n1\nnan\n3\n4\n", 0, {}},
        {"infinity", "h\n4\n1\ninf\n3\n4\n", 0, {}},
        {"value beyond float range", "h\n4\n1\n1e50\n3\n4\n", 0, {}},
        {"value too small for float", "h\n4\n1\n1e-50\n3\n4\n", 0, {}},
        {"comma decimal point", "h\n4\n1\n1,5\n3\n4\n", 0, {}},
        {"trailing garbage", "h\n4\n1\n12abc\n3\n4\n", 0, {}},
        {"endless token", "h\n4\n1\n" + std::string(200, '1') + "\n3\n4\n", 0, {}},
        {"count 8192", PrintText(8192, 8192), 8192, {}},
        {"extra values ignored", "h\n2\n1\n2\n3\n4\n", 2, {1, 2}},
        {"long header", header + "\n2\n1\n2\n", 2, {1, 2}},
        {"no final line end", "h\n2\n1\n2", 2, {1, 2}},
        {"spaces, tabs and blank lines", "h\n 2 \n\n1\t 2.5e-3\r\n", 2, {1, 2.5e-3f}},
        {"any notation", "h\n5\n1e-010\n+2.5\n.5\n3.\n2E+03\n", 5, {1e-10f, 2.5f, 0.5f, 3, 2000}},
        {"negative zero reads as zero", "h\n1\n-0\n", 1, {0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.WriteFile(kFile, c.text);
        NoisePrint p;
        const bool loaded = p.Load(dir.Path());
        EXPECT_EQ(loaded, c.loadedBins > 0);
        if (!loaded) {
            ExpectAbsent(p);
            continue;
        }
        EXPECT_FALSE(p.fileMissing);
        EXPECT_EQ(p.binCount, c.loadedBins);
        for (size_t k = 0; k < c.values.size(); ++k) {
            EXPECT_EQ(p.rawSpectrum[k], c.values[k]) << "bin " << k;
            EXPECT_FALSE(std::signbit(p.rawSpectrum[k])) << "bin " << k;
        }
        for (int k = 0; k < NoisePrintCapacity; ++k) {
            ASSERT_TRUE(std::isfinite(p.scaledSpectrum[k]));
            if (k >= c.loadedBins) {
                ASSERT_EQ(p.rawSpectrum[k], kFloor) << "bin " << k;
            }
        }
    }
}

// Something other than a regular file under the name holds no print, and reading it
// must neither fail oddly nor wait for a writer.
TEST(NoisePrintLoad, NonRegularFileIsAbsent) {
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "named pipe" : "directory");
        TempDir dir;
        if (pipe) {
            ASSERT_EQ(::mkfifo(dir.File(kFile).c_str(), 0600), 0);
        } else {
            std::filesystem::create_directory(dir.File(kFile));
        }
        NoisePrint p;
        EXPECT_FALSE(p.Load(dir.Path()));
        ExpectAbsent(p);
    }
}

TEST(NoisePrintCapture, TenFramesGiveTheMeanAndATwoThousandFiftyLineFile) {
    TempDir dir;
    NoisePrint p;
    p.BeginCapture((4096 + 1) / 2);
    EXPECT_EQ(p.binCount, 2048);
    // Frames of 2049 bins (Nyquist included, which the print does not keep); integer
    // powers keep the float sums exact.
    std::vector<float> power(2049);
    std::vector<double> sum(2049, 0.0);
    for (int frame = 0; frame < 10; ++frame) {
        for (int k = 0; k < 2049; ++k) {
            power[k] = static_cast<float>((k * 7 + frame * 13) % 101 + 1);
            sum[k] += power[k];
        }
        p.Accumulate(power.data(), 2049);
    }
    EXPECT_EQ(p.frameCount, 10);
    ASSERT_TRUE(p.Finalize());
    for (int k = 0; k < NoisePrintCapacity; ++k) {
        const float mean = k < 2048 ? static_cast<float>(sum[k] / 10.0) : kFloor;
        ASSERT_FLOAT_EQ(p.rawSpectrum[k], mean) << "bin " << k;
        ASSERT_EQ(p.scaledSpectrum[k], p.rawSpectrum[k]) << "bin " << k;
    }

    ASSERT_TRUE(p.Save(dir.Path()));
    EXPECT_EQ(dir.Listing(), kFile);  // no temporary left behind
    const std::string text = dir.ReadFile(kFile);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 2050u);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(lines[0], "Zirido Restoration tool noiseprint file. DO NOT EDIT.");
    EXPECT_EQ(lines[1], "2048");

    NoisePrint back;
    ASSERT_TRUE(back.Load(dir.Path()));
    EXPECT_EQ(back.binCount, 2048);
    for (int k = 0; k < 2048; ++k) {
        const double mean = sum[k] / 10.0;
        ASSERT_NEAR(back.rawSpectrum[k], mean, 5e-6 * mean) << "bin " << k;
    }
}

TEST(NoisePrintCapture, AccumulationStopsAtTheShorterOfFrameAndPrint) {
    NoisePrint p;
    p.BeginCapture(4);
    const float three[3] = {1, 2, 3};  // exactly three readable values
    p.Accumulate(three, 3);
    const float six[6] = {10, 20, 30, 40, 50, 60};
    p.Accumulate(six, 6);
    EXPECT_EQ(p.frameCount, 2);
    const float expected[6] = {kFloor + 11, kFloor + 22, kFloor + 33, kFloor + 40, kFloor, kFloor};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(p.rawSpectrum[k], expected[k]) << "bin " << k;
}

// A capture that yields nothing must give back the print from before it, band factors
// and status included, with a scaled spectrum derived from it.
TEST(NoisePrintCapture, EmptyOrUnsoundCaptureRestoresThePreviousPrint) {
    const float inf = INFINITY;
    struct Case {
        const char* what;
        bool hadPrint;
        std::vector<float> frame;  // accumulated twice when not empty
    } cases[] = {
        {"no frames over a loaded print", true, {}},
        {"no frames over no print", false, {}},
        {"overflowing frames over a loaded print", true, std::vector<float>(1024, inf)},
        {"overflowing frames over no print", false, std::vector<float>(1024, 3e38f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        NoisePrint p;
        if (c.hadPrint) {
            LoadThousand(p, dir);
        } else {
            ASSERT_FALSE(p.Load(dir.Path()));
        }
        p.overallFactor = 2.0f;
        p.ApplyFactors();
        ASSERT_TRUE(p.ApplyBandFactor(3, 0.5f));
        const NoisePrint before = p;

        p.BeginCapture(1024);
        EXPECT_EQ(p.binCount, 1024);
        for (float f : p.bandOverestimation) EXPECT_EQ(f, 1.0f);
        for (int k = 0; k < NoisePrintCapacity; ++k) ASSERT_EQ(p.rawSpectrum[k], kFloor);
        if (!c.frame.empty()) {
            p.Accumulate(c.frame.data(), 1024);
            p.Accumulate(c.frame.data(), 1024);
        }

        EXPECT_FALSE(p.Finalize());
        EXPECT_EQ(p.fileMissing, before.fileMissing);
        EXPECT_EQ(p.binCount, before.binCount);
        EXPECT_EQ(p.frameCount, 0);
        EXPECT_EQ(p.overallFactor, 2.0f);
        for (int b = 0; b < BarkBandCount; ++b)
            EXPECT_EQ(p.bandOverestimation[b], before.bandOverestimation[b]);
        for (int k = 0; k < NoisePrintCapacity; ++k) {
            ASSERT_EQ(p.rawSpectrum[k], before.rawSpectrum[k]) << "bin " << k;
            ASSERT_EQ(p.scaledSpectrum[k], before.scaledSpectrum[k]) << "bin " << k;
        }
    }
}

TEST(NoisePrintCapture, PageResetDuringACaptureIsNotUndone) {
    TempDir dir;
    NoisePrint p;
    LoadThousand(p, dir);
    p.BeginCapture(1024);
    p.Reset(8192);
    EXPECT_FALSE(p.Finalize());
    EXPECT_EQ(p.binCount, 8192);
    for (int k = 0; k < NoisePrintCapacity; ++k) ASSERT_EQ(p.rawSpectrum[k], kFloor);
}

TEST(NoisePrintCapture, AnUnfinishedCaptureKeepsTheLastValidPrint) {
    TempDir dir;
    NoisePrint p;
    LoadThousand(p, dir);
    const NoisePrint before = p;
    p.BeginCapture(2048);
    const float frame[2048] = {5.0f};
    p.Accumulate(frame, 2048);
    // The stream stopped without Finalize; the next capture starts over and yields nothing.
    p.BeginCapture(2048);
    EXPECT_FALSE(p.Finalize());
    EXPECT_EQ(p.binCount, 1024);
    for (int k = 0; k < NoisePrintCapacity; ++k)
        ASSERT_EQ(p.rawSpectrum[k], before.rawSpectrum[k]) << "bin " << k;
}

TEST(NoisePrintBands, MappingTilesThePrintAsTheFormulaSays) {
    for (int n : {512, 1024, 2048, 4096, 8192}) {
        SCOPED_TRACE(n);
        int32_t previousEnd = 0;
        for (int b = 1; b <= BarkBandCount; ++b) {
            int32_t first, end;
            NoisePrint::BandBins(b, n, first, end);
            EXPECT_EQ(first, static_cast<int32_t>(std::trunc(kEdges[b - 1] * 2 * n / 44100)));
            EXPECT_EQ(end, static_cast<int32_t>(std::trunc(kEdges[b] * 2 * n / 44100)));
            EXPECT_EQ(first, previousEnd);
            previousEnd = end;
        }
        EXPECT_EQ(previousEnd, n);
    }
    const int32_t expected1024[][3] = {
        {1, 0, 4}, {2, 4, 9}, {3, 9, 13}, {4, 13, 18}, {25, 719, 1024}};
    for (const auto& e : expected1024) {
        int32_t first, end;
        NoisePrint::BandBins(e[0], 1024, first, end);
        EXPECT_EQ(first, e[1]) << "band " << e[0];
        EXPECT_EQ(end, e[2]) << "band " << e[0];
    }
    // No bins for a band outside 1..25, an empty print, or beyond a print's last bin.
    for (auto [band, n] : {std::pair{0, 1024}, {26, 1024}, {3, 0}, {3, -5}}) {
        int32_t first = -1, end = -1;
        NoisePrint::BandBins(band, n, first, end);
        EXPECT_EQ(first, end) << band << " " << n;
    }
    for (int n : {7, 100000}) {
        int32_t first, end;
        NoisePrint::BandBins(25, n, first, end);
        EXPECT_LE(end, std::min(n, NoisePrintCapacity));
    }
}

TEST(NoisePrintBands, OverallAndBandFactorsScaleTheRightBins) {
    TempDir dir;
    NoisePrint p;
    LoadThousand(p, dir);
    p.overallFactor = 2.0f;
    p.ApplyFactors();
    ASSERT_TRUE(p.ApplyBandFactor(3, 0.5f));
    auto expectScaled = [&](float bandThree) {
        for (int k = 0; k < NoisePrintCapacity; ++k) {
            const float r = p.rawSpectrum[k];
            const float want = k >= 1024 ? kFloor : (k >= 9 && k <= 12) ? r * bandThree : r * 2;
            ASSERT_EQ(p.scaledSpectrum[k], want) << "bin " << k;
        }
    };
    expectScaled(1.0f);
    p.ApplyFactors();  // the full rebuild agrees with the single-band update
    expectScaled(1.0f);
    ASSERT_TRUE(p.ApplyBandFactor(3, 1.0f));
    expectScaled(2.0f);
}

TEST(NoisePrintBands, ApplyFactorsWithoutBinsChangesNothing) {
    TempDir dir;
    NoisePrint p;
    ASSERT_FALSE(p.Load(dir.Path()));
    p.overallFactor = 3.0f;
    p.ApplyFactors();
    EXPECT_TRUE(p.ApplyBandFactor(1, 4.0f));
    for (int k = 0; k < NoisePrintCapacity; ++k) ASSERT_EQ(p.scaledSpectrum[k], kFloor);
}

TEST(NoisePrintBands, BandFactorOutsideTheContractIsRefused) {
    TempDir dir;
    NoisePrint p;
    LoadThousand(p, dir);
    const NoisePrint before = p;
    for (auto [band, factor] :
         {std::pair{0, 2.0f}, {26, 2.0f}, {-1, 2.0f}, {3, NAN}, {3, INFINITY}, {3, -1.0f}}) {
        EXPECT_FALSE(p.ApplyBandFactor(band, factor)) << band << " " << factor;
    }
    for (int b = 0; b < BarkBandCount; ++b) EXPECT_EQ(p.bandOverestimation[b], 1.0f);
    for (int k = 0; k < NoisePrintCapacity; ++k)
        ASSERT_EQ(p.scaledSpectrum[k], before.scaledSpectrum[k]);
}

TEST(NoisePrintReset, PageResetClearsSpectraAndFactorsButNotOverallFactorOrFile) {
    TempDir dir;
    NoisePrint p;
    LoadThousand(p, dir);
    const std::string file = dir.ReadFile(kFile);
    p.overallFactor = 2.0f;
    p.ApplyBandFactor(5, 3.0f);
    p.Reset(8192);
    EXPECT_EQ(p.binCount, 8192);
    EXPECT_EQ(p.frameCount, 0);
    EXPECT_FALSE(p.fileMissing);
    EXPECT_EQ(p.overallFactor, 2.0f);
    for (float f : p.bandOverestimation) EXPECT_EQ(f, 1.0f);
    for (int k = 0; k < NoisePrintCapacity; ++k) {
        ASSERT_EQ(p.rawSpectrum[k], kFloor);
        ASSERT_EQ(p.scaledSpectrum[k], kFloor);  // the overall factor is not applied
    }
    EXPECT_EQ(dir.ReadFile(kFile), file);
}

TEST(NoisePrintSave, WritesTheMeanNeverTheScaledSpectrum) {
    TempDir plain, scaled;
    NoisePrint p;
    LoadThousand(p, plain);
    ASSERT_TRUE(p.Save(plain.Path()));
    p.overallFactor = 2.0f;
    p.ApplyFactors();
    p.ApplyBandFactor(7, 0.25f);
    ASSERT_TRUE(p.Save(scaled.Path()));
    EXPECT_EQ(scaled.ReadFile(kFile), plain.ReadFile(kFile));
    EXPECT_EQ(plain.ReadFile(kFile), PrintText(1024, 1024).replace(0, 10, NoisePrintHeader));
}

// Six significant digits in "%g" form with a '.', read back as the nearest float of
// that text, also when the process runs under a locale with a decimal comma.
TEST(NoisePrintSave, NumbersSurviveTheFileWhateverTheLocale) {
    const std::vector<float> values = {1e-10f,       1.5f,    0.0f,   123456.7f,  1234567.0f,
                                       0.000123456f, 3.4e38f, 1e-44f, 2.0f / 3.0f};
    // Reference texts and their values from the C runtime, taken under the "C" locale.
    std::vector<std::string> texts;
    std::vector<float> readBack;
    for (float v : values) {
        char text[32];
        std::snprintf(text, sizeof(text), "%.6g", static_cast<double>(v));
        texts.push_back(text);
        readBack.push_back(std::strtof(text, nullptr));
    }
    EXPECT_EQ(texts[0], "1e-10");
    EXPECT_EQ(readBack[0], 1e-10f);

    TempDir dir;
    NoisePrint p;
    p.Reset(static_cast<int32_t>(values.size()));
    std::copy(values.begin(), values.end(), p.rawSpectrum.begin());
    auto roundTrip = [&] {
        ASSERT_TRUE(p.Save(dir.Path()));
        const std::vector<std::string> lines = Lines(dir.ReadFile(kFile));
        ASSERT_EQ(lines.size(), values.size() + 2);
        NoisePrint back;
        ASSERT_TRUE(back.Load(dir.Path()));
        for (size_t k = 0; k < values.size(); ++k) {
            EXPECT_EQ(lines[k + 2], texts[k]) << "bin " << k;
            EXPECT_EQ(back.rawSpectrum[k], readBack[k]) << "bin " << k;
        }
    };
    roundTrip();

    TempDir localeDir;
    if (!UseCommaLocale(localeDir)) GTEST_SKIP() << "no locale with a decimal comma available";
    roundTrip();
    std::setlocale(LC_ALL, "C");
}

// A failed write keeps the previous file whole (or absent) and leaves no temporary.
TEST(NoisePrintSave, FailedWriteKeepsThePreviousFile) {
    enum Setup { MissingDirectory, DirectoryInTheWay, FileSizeLimit, NothingToSave };
    for (Setup setup : {MissingDirectory, DirectoryInTheWay, FileSizeLimit, NothingToSave}) {
        SCOPED_TRACE(setup);
        TempDir dir;
        NoisePrint p;
        p.BeginCapture(8192);
        const std::vector<float> frame(8192, 123.456f);
        p.Accumulate(frame.data(), 8192);
        ASSERT_TRUE(p.Finalize());

        const std::string old = PrintText(4, 4);
        std::string target = dir.Path();
        bool ok;
        switch (setup) {
            case MissingDirectory:
                target = dir.File("nowhere/");
                ok = p.Save(target);
                break;
            case DirectoryInTheWay:
                std::filesystem::create_directory(dir.File(kFile));
                ok = p.Save(target);
                break;
            case FileSizeLimit: {
                dir.WriteFile(kFile, old);
                // Writes beyond the limit fail with EFBIG once the signal is ignored.
                rlimit saved;
                ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
                rlimit small = saved;
                small.rlim_cur = 4096;
                auto previous = signal(SIGXFSZ, SIG_IGN);
                ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
                ok = p.Save(target);
                setrlimit(RLIMIT_FSIZE, &saved);
                signal(SIGXFSZ, previous);
                break;
            }
            case NothingToSave:
                dir.WriteFile(kFile, old);
                p.Reset(0);
                ok = p.Save(target);
                break;
        }
        EXPECT_FALSE(ok);
        switch (setup) {
            case MissingDirectory:
                EXPECT_EQ(dir.Listing(), "");
                break;
            case DirectoryInTheWay:
                EXPECT_EQ(dir.Listing(), kFile);
                EXPECT_TRUE(std::filesystem::is_directory(dir.File(kFile)));
                break;
            case FileSizeLimit:
            case NothingToSave:
                EXPECT_EQ(dir.Listing(), kFile);
                EXPECT_EQ(dir.ReadFile(kFile), old);
                break;
        }
    }
}

// The user's data folder follows the base directory convention: an absolute
// XDG_DATA_HOME, else HOME's .local/share; a relative value is ignored; none gives empty.
TEST(UserPlaceTest, FolderFromEnvironmentAndMadePrivate) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/data/x", "/home/u", "/data/x/zirido/"},
        {"/data/x/", "/home/u", "/data/x/zirido/"},
        {"relative", "/home/u", "/home/u/.local/share/zirido/"},
        {nullptr, "/home/u", "/home/u/.local/share/zirido/"},
        {nullptr, nullptr, ""},
    };
    const char* oldXdg = std::getenv("XDG_DATA_HOME");
    const char* oldHome = std::getenv("HOME");
    const std::string keepXdg = oldXdg ? oldXdg : "", keepHome = oldHome ? oldHome : "";
    auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const Case& c : cases) {
        set("XDG_DATA_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(UserDataDirectory(), c.expected) << (c.xdg ? c.xdg : "(none)");
    }
    TempDir dir;
    const std::string base = dir.File("a/b");
    set("XDG_DATA_HOME", base.c_str());
    const std::string made = UserDataDirectory();
    EXPECT_TRUE(MakeUserDataDirectory(made));
    EXPECT_TRUE(MakeUserDataDirectory(made));  // already there
    struct stat st {};
    ASSERT_EQ(stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    set("XDG_DATA_HOME", oldXdg ? keepXdg.c_str() : nullptr);
    set("HOME", oldHome ? keepHome.c_str() : nullptr);
}
