// End-to-end tests of the pictures (--plot): the PNGs are read back with cairo and what
// they show is found where the axes say it should be: a tone's row in the spectrograms,
// the print's peak, the overestimation's bars.
#include <cairo.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "plot_scale.h"

namespace fs = std::filesystem;

namespace {

// Runs the program with --plot, decodes the PNG it leaves and turns pixel positions back into
// frequencies or decibels. The panel rectangles, ranges and axes come from plot_scale.h, so a test
// looks inside one panel for a colour or brightness and inverts the same axis to get a value it
// can compare. CapturePrint leaves tone-noise.wav and room.dat in the test's directory, and later
// steps of a test read those files by name, so it has to run first. A picture's size is asserted
// before its pixels are read, because an undecodable file gives an empty Png.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Pixel {
    int r, g, b;
};

// A PNG read back with cairo.
struct Png {
    int width = 0, height = 0;
    // Row by row without padding, width * height entries, one 32-bit word per pixel; stays empty
    // when the file could not be decoded.
    std::vector<uint32_t> pixels;

    explicit Png(const std::string& path) {
        cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
        if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS) {
            // Cairo wants a flush before its pixel memory is read directly.
            cairo_surface_flush(s);
            width = cairo_image_surface_get_width(s);
            height = cairo_image_surface_get_height(s);
            const int stride = cairo_image_surface_get_stride(s);
            const unsigned char* data = cairo_image_surface_get_data(s);
            pixels.resize(static_cast<size_t>(width) * height);
            // Copied a row at a time because cairo's stride may be larger than width * 4; one
            // block copy would then shift each row after the first.
            for (int y = 0; y < height; ++y)
                std::memcpy(&pixels[static_cast<size_t>(y) * width], data + y * stride,
                            static_cast<size_t>(width) * 4);
        }
        cairo_surface_destroy(s);
    }
    // Takes red from bits 16-23, green from 8-15 and blue from 0-7 and ignores the top byte, so
    // 0xff1f59b3 gives {31, 89, 179}. There is no range check: x and y must lie inside the
    // picture.
    Pixel At(int x, int y) const {
        const uint32_t v = pixels[static_cast<size_t>(y) * width + x];
        return {static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255),
                static_cast<int>(v & 255)};
    }
};

// Straight-line distance in RGB, from 0 for equal colours to about 441 between black and white.
double Distance(Pixel p, Pixel q) {
    return std::sqrt(
        double((p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b)));
}

// Noise, with a sine of `hz` Hz on each channel (none where 0).
std::vector<float> NoiseAndTones(int rate, int64_t frames, const std::vector<double>& hz,
                                 float tone, float noise) {
    // The list of frequencies also sets the channel count, so a silent channel still needs its 0
    // entry.
    const int channels = static_cast<int>(hz.size());
    // The tones of NoisyTones start at the frame given fourth; starting them at the end leaves
    // noise alone, to which the loop adds its own sines.
    std::vector<float> v = NoisyTones(rate, channels, frames, frames, noise);
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(i * channels + c)] +=
                static_cast<float>(tone * std::sin(2 * M_PI * hz[static_cast<size_t>(c)] *
                                                   static_cast<double>(i) / rate));
    return v;
}

// Each test builds its prints and pictures from the program's own output in the fixture's
// directory; only the input signals are synthesized here.
class PlotTest : public CliTest {
protected:
    // A print of noise with a strong 3 kHz tone, captured at 44100 Hz with frame size 2048.
    std::string CapturePrint() {
        // The names matter outside this method: tests open tone-noise.wav again as an input, and
        // the failure test lists both files as expected leftovers.
        const std::string in = Path("tone-noise.wav"), print = Path("room.dat");
        WriteAudio(in, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                   NoiseAndTones(44100, 44100, {3000}, 0.1f, 0.01f));
        RunResult r = Run({"capture", in, "--noiseprint", print, "--frame", "2048", "-q"});
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(r.status, 0) << r.err;
        return print;
    }
};

// The print's peak, from the topmost pixel of its curve, lies at the tone's frequency on
// the axis: in Hz when the rate is known (the capture's record, or --rate), else in bins.
TEST_F(PlotTest, PrintPictureShowsThePeakAtItsFrequency) {
    const std::string print = CapturePrint();
    const std::string bare = Path("bare.dat");  // the same print without its record
    // Only the .dat is copied; the rate stays behind in room.dat.info, which is what makes the
    // axis fall back to bins.
    fs::copy_file(print, bare);
    struct Case {
        std::vector<std::string> args;
        int rate;  // of the axis; 0: bins
        // In the axis's own unit: 3000 Hz, or 3000 * 2048 / 44100 = about bin 139.3 when there is
        // no rate.
        double expected;
    } cases[] = {{{"--noiseprint", print}, 44100, 3000.0},
                 {{"--noiseprint", bare}, 0, 3000.0 * 2048 / 44100},
                 {{"--noiseprint", bare, "--rate", "44100"}, 44100, 3000.0}};
    const plot::PrintPanels layout = plot::PrintLayout();
    const plot::Rect& sp = layout.spectrum;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " --rate" : ""));
        const std::string png = Path("print.png");
        std::vector<std::string> args{"print", "--plot", png};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(Contains(r.out, "picture: " + png)) << r.out;
        Png p(png);
        ASSERT_EQ(p.width, plot::PrintWidth);
        ASSERT_EQ(p.height, plot::PrintHeight);
        const Pixel curve{31, 89, 179};  // the print in force's colour
        int peakX = -1;
        // Rows are searched from the top, so the first match is the curve's highest point. The
        // one-pixel inset keeps the panel's border out of the search, and a distance below 60 also
        // accepts shades near the curve's colour.
        for (int y = static_cast<int>(sp.y) + 1; y < sp.Bottom() - 1 && peakX < 0; ++y)
            for (int x = static_cast<int>(sp.x) + 1; x < sp.Right() - 1; ++x)
                if (Distance(p.At(x, y), curve) < 60) {
                    peakX = x;
                    break;
                }
        ASSERT_GE(peakX, 0) << "no curve in the spectrum";
        // The 2048 must equal the frame size CapturePrint uses, or the axis would cover another
        // range than the picture's.
        const plot::Range range = plot::SpectrumRange(c.rate, 2048);
        const plot::LogAxis axis(range.lo, range.hi, sp.x, sp.Right());
        // Half a pixel is added to read the axis at the pixel's centre. The 2% margin is 60 Hz, or
        // just under 3 bins.
        EXPECT_NEAR(axis.FromPixel(peakX + 0.5), c.expected, c.expected * 0.02);
        if (c.rate == 0) {
            EXPECT_TRUE(Contains(r.out, "give --rate HZ")) << r.out;
        }
    }
}

// The bars show the overestimation a clean with the same options would apply, read at
// 1 kHz (band 9): the filter's own defaults, --noise-db, --band on top of it, a settings
// record.
TEST_F(PlotTest, PrintPictureShowsTheOverestimationInForce) {
    const std::string print = CapturePrint();
    const std::string record = Path("settings.rec");
    // The record is saved by a capture into other.dat, so the print under test stays as it was.
    // With --preset none the record's -3 dB is the whole overestimation, with no band values
    // added.
    RunResult saved =
        Run({"capture", Path("tone-noise.wav"), "--noiseprint", Path("other.dat"), "--preset",
             "none", "--noise-db", "-3", "--save-settings", record, "-q"});
    ASSERT_EQ(saved.status, 0) << saved.err;
    struct Case {
        std::vector<std::string> args;
        // Noise and band values add up: 2 - 4 = -2 with --band 9=-4, and the record's -3 + 4.2 =
        // 1.2.
        double db;
    } cases[] = {{{"--preset", "none"}, 0.0},
                 {{"--preset", "none", "--noise-db", "2"}, 2.0},
                 {{"--preset", "none", "--noise-db", "2", "--band", "9=-4"}, -2.0},
                 {{"--noise-db", "2"}, 2.0 + 1.6},  // the default preset's band 9
                 {{"--settings", record}, -3.0},
                 {{"--settings", record, "--band", "9=4.2"}, 1.2}};
    const plot::Rect ov = plot::PrintLayout().overestimation;
    const plot::Range range = plot::SpectrumRange(44100, 2048);
    // One pixel column is enough, since band 9 covers 1 kHz and its bar crosses that column.
    const int x =
        static_cast<int>(plot::LogAxis(range.lo, range.hi, ov.x, ov.Right()).ToPixel(1000));
    // Pixel rows grow downwards, so -11 dB is tied to the panel's bottom and +11 dB to its top.
    const plot::LinearAxis dB(-11, 11, ov.Bottom(), ov.y);
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        const std::string png = Path("print.png");
        std::vector<std::string> args{"print", "--noiseprint", print, "--plot", png};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        Png p(png);
        ASSERT_EQ(p.width, plot::PrintWidth);
        // The bar's pixels in that column: red above 0 dB, blue below.
        int top = -1, bottom = -1;
        bool raised = false;
        for (int y = static_cast<int>(ov.y) + 1; y < ov.Bottom() - 1; ++y) {
            const Pixel q = p.At(x, y);
            // Grey, black and white pixels pass neither test, because both need one strong channel
            // beside a weak one; grid lines in such shades are therefore not taken for a bar.
            const bool red = q.r > 150 && q.g < 130 && q.b < 130;
            const bool blue = q.b > 150 && q.r < 130;
            if (!red && !blue) continue;
            // The first coloured row is kept as the top while the bottom moves on with each match,
            // so the two end up enclosing the bar.
            if (top < 0) top = y;
            bottom = y;
            raised = red;
        }
        // A bar of no height has no end to measure, so this case stops once it is known that
        // nothing is drawn.
        if (c.db == 0) {
            EXPECT_EQ(top, -1) << "a bar where the overestimation is 0 dB";
            continue;
        }
        ASSERT_GE(top, 0) << "no bar";
        EXPECT_EQ(raised, c.db > 0);
        // The end away from 0 dB holds the value: the upper edge of the top pixel for a raised
        // bar, the lower edge of the bottom pixel, hence the + 1, for a lowered one.
        const double end = c.db > 0 ? dB.FromPixel(top) : dB.FromPixel(bottom + 1);
        EXPECT_NEAR(end, c.db, 0.3);
    }
}

// Both spectrograms show channel 1's tone (1 kHz; channel 2 holds 5 kHz) at its height,
// for files, an interleaved run and a pipe from standard input to standard output.
TEST_F(PlotTest, CleanPictureShowsChannelOnesToneAtItsHeight) {
    const int rate = 44100;
    const std::string noise = Path("noise.wav"), in = Path("in.wav"), print = Path("room.dat");
    WriteAudio(noise, rate, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
               NoisyTones(rate, 2, rate, rate, 0.01f));
    WriteAudio(in, rate, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
               NoiseAndTones(rate, 2 * rate, {1000, 5000}, 0.3f, 0.01f));
    ASSERT_EQ(Run({"capture", noise, "--noiseprint", print, "-q"}).status, 0);
    // The channels cleaned together take a print captured the same way.
    const std::string together = Path("together.dat");
    ASSERT_EQ(
        Run({"capture", noise, "--noiseprint", together, "--channels", "interleaved", "-q"}).status,
        0);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string stdinFile;
    } cases[] = {
        {"files", {"clean", in, Path("out.wav"), "--noiseprint", print}, ""},
        {"interleaved",
         {"clean", in, Path("out.wav"), "--channels", "interleaved", "--noiseprint", together},
         ""},
        {"pipe", {"clean", "-", "-", "--noiseprint", print}, in}};
    const plot::CleanPanels layout = plot::CleanLayout();
    const plot::Range range = plot::SpectrumRange(rate, plot::SpectrogramFrameSize(rate));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = Path("clean.png");
        std::vector<std::string> args = c.args;
        for (const char* a : {"--plot", png.c_str(), "-q"}) args.push_back(a);
        RunResult r = Run(args, c.stdinFile);
        ASSERT_EQ(r.status, 0) << r.err;
        if (c.stdinFile.empty())
            EXPECT_EQ(ReadAudio(Path("out.wav")).Frames(), 2 * rate);
        else
            EXPECT_EQ(r.out.substr(0, 4), "RIFF");
        Png p(png);
        ASSERT_EQ(p.width, plot::CleanWidth);
        ASSERT_EQ(p.height, plot::CleanHeight);
        for (const plot::Rect& panel : {layout.input, layout.output}) {
            // The brightest row over the panel's width; magma brightens with the level.
            int best = -1;
            double brightest = -1;
            for (int y = static_cast<int>(panel.y) + 1; y < panel.Bottom() - 1; ++y) {
                double sum = 0;
                for (int x = static_cast<int>(panel.x) + 80; x < panel.Right() - 1; ++x) {
                    const Pixel q = p.At(x, y);
                    sum += q.r + q.g + q.b;
                }
                if (sum > brightest) {
                    brightest = sum;
                    best = y;
                }
            }
            const plot::LogAxis axis(range.lo, range.hi, panel.Bottom(), panel.y);
            EXPECT_NEAR(axis.FromPixel(best + 0.5), 1000.0, 50.0)
                << (&panel == &layout.input ? "input" : "output");
        }
        fs::remove(png);
    }
}

TEST_F(PlotTest, FailuresGiveTheUsualStatusesAndLeaveNoFiles) {
    const std::string print = CapturePrint(), in = Path("tone-noise.wav");
    const std::string out = Path("out.wav"), png = Path("p.png");
    // A directory with a picture's name, and a link with one to the output.
    fs::create_directory(Path("pictures.png"));
    fs::create_symlink("out.wav", Path("out.png"));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        // A picture that cannot be written fails before the clean writes anything.
        {{"clean", in, out, "--noiseprint", print, "--plot", Path("missing/p.png")},
         2,
         "missing/p.png"},
        {{"clean", in, out, "--noiseprint", print, "--plot", Path("pictures.png")},
         2,
         "is a directory"},
        {{"print", "--noiseprint", Path("none.dat"), "--plot", png}, 2, "none.dat"},
        {{"print", "--noiseprint", print, "--plot", Path("missing/p.png")}, 2, "missing/p.png"},
        {{"clean", "-d", Path("cleaned"), in, "--noiseprint", print, "--plot", png}, 1, "-d"},
        {{"clean", in, out, "--plot", "-"}, 1, "standard output"},
        {{"clean", in, out, "--plot", out}, 1, "FILE.png"},
        {{"clean", in, out, "--plot", Path("out.png")}, 1, "is also --plot"},
        {{"print", "reset", "--plot", png}, 1, "print reset"},
        {{"print", "--noiseprint", print, "--noise-db", "2"}, 1, "only with --plot"},
        {{"capture", in, "--plot", png}, 1, "does not apply to 'capture'"},
        {{"rules", "--plot", png}, 1, "does not apply to 'rules'"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        RunResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_FALSE(fs::exists(out));
        EXPECT_FALSE(fs::exists(png));
    }
    EXPECT_EQ(Others({"tone-noise.wav", "room.dat", "room.dat.info", "zirido", "pictures.png",
                      "out.png"}),
              std::vector<std::string>{});
}

// The program does not link cairo: only the drawing library, loaded for --plot, does.
TEST(PlotLibrary, OnlyTheDrawingLibraryLinksCairo) {
    // Returns what ldd prints, errors included, or an empty string if it could not be started. ldd
    // also lists indirect dependencies, so cairo pulled in through another library would show.
    auto ldd = [](const std::string& path) {
        std::string text;
        FILE* p = popen(("ldd '" + path + "' 2>&1").c_str(), "r");
        if (!p) return text;
        char buf[512];
        while (fgets(buf, sizeof buf, p)) text += buf;
        pclose(p);
        return text;
    };
    EXPECT_FALSE(Contains(ldd(ZiridoProgram()), "cairo")) << ldd(ZiridoProgram());
    // Also guards the check before it: had ldd printed nothing, that one would pass but this one
    // would fail.
    EXPECT_TRUE(Contains(ldd(ZiridoModuleDir() + "/zirido-plot.so"), "libcairo"));
}

}  // namespace
