// The command line's conventions through the real program: options before or after the
// command, "--", --version, capture passages in seconds or clock notation and checked
// against the file, warnings for options that cannot act and for values moved to a step,
// forced progress, the summary after clean, the print in dBFS, the module lookup order.
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_run.h"
#include "test_signals.h"

namespace fs = std::filesystem;

namespace {

const std::string ModuleDir = ZiridoModuleDir();
const std::string ModuleR4 = ModuleDir + "/voruziR4.so";

class CliOptionsTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        in = Path("in.wav");
        print = Path("p.dat");
        // 2 s at 44100 Hz: the first half noise only, then tones over it.
        WriteAudio(in, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                   NoisyTones(44100, 1, 88200, 44100, 0.05f));
        RunResult cap = Run({"capture", in, "--end", "1", "--noiseprint", print, "-q"});
        ASSERT_EQ(cap.status, 0) << cap.err;
    }
    std::string in, print;
};

struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> inErr;  // each must appear on standard error
    std::string notInErr;            // must not appear ("" for no check)
    std::string inOut;               // must appear on standard output ("" for no check)
};

void Check(const Case& c, const RunResult& r) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const auto& text : c.inErr) {
        EXPECT_NE(r.err.find(text), std::string::npos) << r.err;
    }
    if (!c.notInErr.empty()) {
        EXPECT_EQ(r.err.find(c.notInErr), std::string::npos) << r.err;
    }
    if (!c.inOut.empty()) {
        EXPECT_NE(r.out.find(c.inOut), std::string::npos) << r.out;
    }
}

TEST_F(CliOptionsTest, CommandLines) {
    const std::string out = Path("out.wav");
    const std::string np = "--noiseprint";
    const std::string q = Path("q.dat");  // written by the capture cases
    const Case cases[] = {
        // Global options stand before or after the command; -q silences the summary.
        {{"-q", "clean", in, out, np, print}, 0, {}, "zirido", ""},
        {{"clean", in, out, np, print, "-q"}, 0, {}, "zirido", ""},
        {{"--module", ModuleR4, "clean", in, out, np, print}, 0, {"cleaned"}, "", ""},
        {{"--version"}, 0, {}, "", "module: " + ModuleR4},
        {{"print", "--version"}, 0, {}, "", "zirido "},
        {{"--help", "clean"}, 0, {}, "", "--progress"},
        {{"-q", "--progress", "rules"}, 1, {"-q and --progress"}, "", ""},
        {{"--rule=1", "clean", in, out, np, print, "-q"}, 0, {}, "warning", ""},
        // Passages: seconds or [h:]mm:ss[.fff]; past the end or shorter than a frame (the
        // default preset's) is exit 2 with the file's length and the frame's duration in the
        // same notation.
        {{"capture", in, "--start", "0:00.25", "--end", "0:01", np, q}, 0, {}, "warning", ""},
        {{"capture", in, "--end", "2", np, q, "-q"}, 0, {}, "", ""},
        {{"capture", in, "--end", "100", np, q}, 2, {"--end 100.000 s", "lasts 2.000 s"}, "", ""},
        {{"capture", in, "--start", "1:00", np, q},
         2,
         {"--start 1:00.000", "lasts 0:02.000"},
         "",
         ""},
        {{"capture", in, "--end", "0.01", np, q},
         2,
         {"shorter than one frame", "4096 values, 0.093 s at 44100 Hz", "lasts 2.000 s"},
         "",
         ""},
        {{"capture", in, "--start", "0:01", "--end", "0:01.010", np, q},
         2,
         {"shorter than one frame", "0:00.093", "lasts 0:02.000"},
         "",
         ""},
        {{"capture", in, "--end", "2", "--frame", "1024", "--channels", "interleaved", np, q, "-q"},
         0,
         {},
         "",
         ""},
        {{"capture", in, "--start", "1:60", np, q}, 1, {"[h:]mm:ss"}, "", ""},
        {{"capture", in, "--start", "-1", np, q}, 1, {"--start"}, "", ""},
        // Values between two steps take the nearest one, with a word.
        {{"clean", in, out, np, print, "-q", "--noise-db", "1.1"}, 0, {"uses +1.2 dB"}, "", ""},
        {{"clean", in, out, np, print, "-q", "--noise-db", "1.2"}, 0, {}, "warning", ""},
        {{"clean", in, out, np, print, "-q", "--band", "3=-0.45"},
         0,
         {"uses -0.4 dB for band 3"},
         "",
         ""},
        {{"clean", in, out, np, print, "-q", "--alpha", "0.857"}, 0, {"uses 0.86"}, "", ""},
        // Options that cannot act on this run.
        {{"clean", in, out, np, print, "-q", "--rule", "1", "--alpha", "0.5"},
         0,
         {"--alpha has no effect with rule 1"},
         "",
         ""},
        {{"clean", in, out, np, print, "-q", "--preset", "none", "--alpha", "0.5"},
         0,
         {},
         "warning",
         ""},
        {{"capture", in, "--end", "1", np, q, "-q", "--reduce-max", "20"},
         0,
         {"--reduce-max has no effect on a capture"},
         "",
         ""},
        // Presets: by name, for clean and capture only.
        {{"clean", in, out, np, print, "--preset", "loud"},
         1,
         {"--preset must be speech, gentle, strong, hum or none, not 'loud'"},
         "",
         ""},
        {{"print", np, print, "--preset", "hum"},
         1,
         {"applies to 'print' only with --plot"},
         "",
         ""},
        {{"clean", in, out, np, print, "-q", "--rule", "0", "--band", "3=1"},
         0,
         {"no effect with rule 0"},
         "",
         ""},
        {{"clean", in, out, np, print, "-q", "--rule", "0", "--keep-noise"},
         0,
         {"gives silence"},
         "",
         ""},
        {{"clean", in, out, np, print, "-q", "--rule", "B", "--frame", "1024"},
         0,
         {"does not run at frame size 1024"},
         "",
         ""},
        {{"capture", in, "--end", "1", np, q, "-q", "--rule", "1", "--noise-db", "2"},
         0,
         {"--rule, --noise-db have no effect on a capture"},
         "",
         ""},
        {{"capture", in, "--end", "1", np, q, "-q", "--rule", "1", "--save-settings",
          Path("s.rec")},
         0,
         {},
         "warning",
         ""},
    };
    for (const auto& c : cases) Check(c, Run(c.args));
}

// "--" ends the options, so that a file whose name begins with '-' can follow it.
TEST_F(CliOptionsTest, DoubleDashEndsOptions) {
    fs::copy_file(in, Path("-x.wav"));
    const fs::path before = fs::current_path();
    fs::current_path(dir);  // the program runs here and sees the name as it is
    RunResult plain = Run({"clean", "-x.wav", "out.wav", "--noiseprint", print});
    RunResult dashed = Run({"clean", "-q", "--noiseprint", print, "--", "-x.wav", "out.wav"});
    fs::current_path(before);
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.err.find("unknown option '-x.wav'"), std::string::npos) << plain.err;
    EXPECT_EQ(dashed.status, 0) << dashed.err;
    EXPECT_EQ(ReadAudio(Path("out.wav")).Frames(), 88200);
}

// The summary names the print, the preset, the rule and what differs from the filter's
// defaults; its levels are the input's and the output's as written, over the whole file and
// over the quietest tenth (here the noise-only first half).
TEST_F(CliOptionsTest, SummaryAfterClean) {
    const int rate = 44100;
    const std::string stereo = Path("stereo.wav"), out = Path("out.wav");
    WriteAudio(stereo, rate, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
               NoisyTones(rate, 2, 4 * rate, 2 * rate, 0.05f));
    ASSERT_EQ(Run({"capture", stereo, "--end", "2", "--noiseprint", print, "-q"}).status, 0);
    RunResult r = Run({"clean", stereo, out, "--noiseprint", print, "--noise-db", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The default preset, one of its values overridden; its limit is part of the levels.
    EXPECT_NE(r.err.find("noise print " + print + ", frame size 4096; captured from " + stereo),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("\n  preset speech, overridden by --noise-db\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("rule 1 \"1 Wiener\", frame 4096, window hanning, noise +2.0 dB, bands "
                         "1-17 +1.6 dB, bands 18-25 +2.6 dB, lowers at most 23 dB\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("x real time"), std::string::npos) << r.err;

    double whole = 0, quiet = 0;
    const auto at = r.err.find("removed ");
    ASSERT_NE(at, std::string::npos) << r.err;
    ASSERT_EQ(std::sscanf(r.err.c_str() + at, "removed %lf dB over the whole file, %lf dB", &whole,
                          &quiet),
              2)
        << r.err;

    Audio a = ReadAudio(stereo), b = ReadAudio(out);
    ASSERT_EQ(a.f.size(), b.f.size());
    auto db = [](double in, double out) { return 10 * std::log10(in / out); };
    double inAll = 0, outAll = 0, inQuiet = 0, outQuiet = 0;
    for (size_t i = 0; i < a.f.size(); ++i) {
        inAll += a.f[i] * a.f[i];
        outAll += b.f[i] * b.f[i];
        // The noise-only half, without its first tenth of a second (the blanked start).
        if (i >= 2 * static_cast<size_t>(rate / 10) && i < 2 * static_cast<size_t>(2 * rate)) {
            inQuiet += a.f[i] * a.f[i];
            outQuiet += b.f[i] * b.f[i];
        }
    }
    EXPECT_NEAR(whole, db(inAll, outAll), 0.05);
    EXPECT_NEAR(quiet, db(inQuiet, outQuiet), 1.0);
    EXPECT_GT(quiet, whole + 3);  // the noise alone loses much more than the whole
}

// White noise of a known RMS reads its level in dBFS whatever the frame size; the rate
// recorded at capture gives the bands their frequencies, --rate overrides it.
TEST_F(CliOptionsTest, PrintLevelsInDbfs) {
    const int rate = 48000;
    const double rms = 0.05;  // -26.02 dBFS
    const std::string noise = Path("noise.wav");
    WriteAudio(noise, rate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
               NormalNoise(static_cast<size_t>(3 * rate), static_cast<float>(rms), 77));
    for (const char* frame : {"2048", "8192"}) {
        SCOPED_TRACE(frame);
        const std::string p = Path(std::string("w") + frame + ".dat");
        ASSERT_EQ(Run({"capture", noise, "--frame", frame, "--noiseprint", p, "-q"}).status, 0);
        RunResult r = Run({"print", "--noiseprint", p});
        ASSERT_EQ(r.status, 0) << r.err;
        double level = 0;
        const auto at = r.out.find("noise level:");
        ASSERT_NE(at, std::string::npos) << r.out;
        ASSERT_EQ(std::sscanf(r.out.c_str() + at, "noise level: %lf dBFS", &level), 1);
        EXPECT_NEAR(level, 20 * std::log10(rms), 0.2) << r.out;
        EXPECT_NE(r.out.find("at 48000 Hz"), std::string::npos) << r.out;
        // Band 25 ends at half the rate: its bins reach the last one.
        EXPECT_NE(r.out.find("-24000 Hz"), std::string::npos) << r.out;

        r = Run({"print", "--noiseprint", p, "--rate", "96000"});
        EXPECT_NE(r.out.find("-48000 Hz"), std::string::npos) << r.out;
        // Without its record the print has no rate: bins, not invented frequencies.
        fs::remove(p + ".info");
        r = Run({"print", "--noiseprint", p});
        EXPECT_EQ(r.out.find(" Hz"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("no record of its capture"), std::string::npos) << r.out;
    }
}

// A record that describes another print (the print was captured again elsewhere) is not
// shown as this one's.
TEST_F(CliOptionsTest, StaleRecordIsIgnored) {
    const std::string record = print + ".info";
    ASSERT_TRUE(fs::exists(record));
    std::string text = Slurp(print);
    const auto digit = text.find_last_of("0123456789");
    text[digit] = text[digit] == '1' ? '2' : '1';  // one value's last digit
    std::ofstream(print, std::ios::binary | std::ios::trunc) << text;
    RunResult r = Run({"print", "--noiseprint", print});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("no record of its capture"), std::string::npos) << r.out;
}

// --progress shows progress where standard error is a file: whole lines, no carriage
// returns; without it a file gets none.
TEST_F(CliOptionsTest, ForcedProgressWritesLines) {
    const std::string out = Path("out.wav");
    RunResult r = Run({"clean", in, out, "--noiseprint", print, "--progress"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("cleaning 100%\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    r = Run({"clean", in, out, "--noiseprint", print});
    EXPECT_EQ(r.err.find("cleaning "), std::string::npos) << r.err;
}

// The module: --module, then ZIRIDO_MODULE, then the program's own places.
TEST_F(CliOptionsTest, ModuleFromEnvironment) {
    fs::create_directory(Path("mod"));
    fs::copy_file(ModuleR4, Path("mod/voruziR4.so"));
    const std::string env = "ZIRIDO_MODULE=" + Path("mod/voruziR4.so");
    RunResult r = Run({"print"}, {}, {env});
    EXPECT_EQ(r.status, 0) << r.err;
    // No print anywhere: the one a capture would make, in the user's folder, is named.
    const std::string shown = std::string("(") + Path("zirido/data/zirido/vidivo.dat") + ")";
    EXPECT_NE(r.out.find(shown), std::string::npos) << r.out;
    r = Run({"--version"}, {}, {env});
    EXPECT_NE(r.out.find("module: " + Path("mod/voruziR4.so")), std::string::npos) << r.out;
    r = Run({"print", "--module", ModuleR4}, {}, {env});
    EXPECT_EQ(r.out.find(Path("mod")), std::string::npos) << r.out;
    r = Run({"print"}, {}, {"ZIRIDO_MODULE=" + Path("none.so")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("ZIRIDO_MODULE"), std::string::npos) << r.err;
}

}  // namespace

// What a run is told plainly instead of guessed: a named print that is not one, an output
// or picture name that promises a kind the program does not write; --no-clobber keeps an
// output; --reduce-max off lifts a preset's limit; a batch ends with one summary; a
// capture from standard input records it as such.
TEST_F(CliOptionsTest, PlainAnswersInsteadOfGuesses) {
    std::ofstream(Path("empty.dat")).flush();
    std::ofstream(Path("text.dat")) << "hello\n";
    std::ofstream(Path("odd.dat")) << "header\n999\n"
                                   << std::string(999 * 2, '1').replace(1, 1, "\n");
    const std::string out = Path("out.wav");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"clean", in, out, "--noiseprint", Path("empty.dat")},
         2,
         "is not a noise print: it is empty"},
        {{"clean", in, out, "--noiseprint", Path("text.dat")}, 2, "is not a noise print"},
        {{"print", "--noiseprint", Path("text.dat")}, 2, "is not a noise print"},
        {{"clean", in, Path("out.m4a"), "--noiseprint", print}, 1, "named .m4a"},
        {{"clean", in, Path("out.xyz"), "--noiseprint", print}, 1, "or give --type"},
        {{"clean", in, out, "--noiseprint", print, "--plot", Path("x.jpg")}, 1, "FILE.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out));
    }
    // With --type the name may be anything.
    EXPECT_EQ(
        Run({"clean", in, Path("out.xyz"), "--noiseprint", print, "--type", "wav", "-q"}).status,
        0);

    std::ofstream(out) << "keep me";
    RunResult r = Run({"clean", in, out, "--noiseprint", print, "-n"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Slurp(out), "keep me");
    EXPECT_NE(r.err.find("--no-clobber"), std::string::npos) << r.err;
    fs::remove(out);

    r = Run({"clean", in, out, "--noiseprint", print, "--reduce-max", "off"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("lowers at most"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("overridden by --reduce-max"), std::string::npos) << r.err;

    r = Run({"clean", "-d", Path("d"), in, "--noiseprint", print});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("cleaned 1 of 1 files into " + Path("d")), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("noise print " + print), std::string::npos) << r.err;

    r = Run({"capture", "-", "--end", "0.5", "--noiseprint", Path("s.dat")}, in);
    EXPECT_EQ(r.status, 0) << r.err;
    r = Run({"print", "--noiseprint", Path("s.dat")});
    EXPECT_NE(r.out.find("from standard input"), std::string::npos) << r.out;
}

// The README's example of a clean's summary shows the lines a clean with the default
// preset prints: its preset and rule lines are the program's own.
TEST_F(CliOptionsTest, ReadmeSummaryExampleIsTheProgramsOwn) {
    std::ifstream readme(ZR_README);
    ASSERT_TRUE(readme) << ZR_README;
    std::vector<std::string> example;
    bool inside = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("zirido: cleaned recording.wav", 0) == 0) inside = true;
        if (inside && line.rfind("```", 0) == 0) break;
        if (inside) example.push_back(line);
    }
    ASSERT_GE(example.size(), 4u) << "no summary example in the README";
    const RunResult r = Run({"clean", in, Path("cleaned.wav"), "--noiseprint", print});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const std::string& line : example) {
        if (line.rfind("  preset", 0) == 0 || line.rfind("  rule", 0) == 0) {
            EXPECT_NE(r.err.find(line + "\n"), std::string::npos) << line << "\nin:\n" << r.err;
        }
    }
}
