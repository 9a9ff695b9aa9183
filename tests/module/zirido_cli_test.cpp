// End-to-end tests of the command-line host: they run build/bin/zirido on small files
// and load the real modules from the build's lib directory.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "control/settings.h"
#include "rules/rule_table.h"
#include "cli_run.h"
#include "test_signals.h"

namespace fs = std::filesystem;

namespace {

const std::string ModuleDir = ZiridoModuleDir();
const std::string ModuleR4 = ModuleDir + "/voruziR4.so";
const std::string ModuleR3 = ModuleDir + "/rodaveR3.so";

using ZiridoTest = CliTest;

// Rule 0 gives back the input, value for value after the blanked start (frame size / 8
// values of each stream), with the input's length, rate, channels and format.
TEST_F(ZiridoTest, IdentityRuleReturnsInput) {
    struct Case {
        int channels, rate, subtype;
        const char* mode;
        const char* output;
        int outputFormat;  // expected container and subtype
    } cases[] = {
        {1, 44100, SF_FORMAT_PCM_16, "split", "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {1, 48000, SF_FORMAT_FLOAT, "split", "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {2, 48000, SF_FORMAT_PCM_16, "split", "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {2, 44100, SF_FORMAT_FLOAT, "split", "out.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {2, 44100, SF_FORMAT_PCM_16, "interleaved", "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {1, 44100, SF_FORMAT_PCM_24, "split", "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        // Another container by the output's name; the subtype kept.
        {1, 44100, SF_FORMAT_PCM_16, "split", "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, " << c.rate << " Hz, subtype "
                                        << c.subtype << ", " << c.mode << ", " << c.output);
        // Not a whole number of blocks or samples, so the short last sample matters.
        const int64_t frames = c.rate + 12345;
        std::string in = Path("in.wav"), out = Path(c.output);
        WriteAudio(in, c.rate, c.channels, SF_FORMAT_WAV | c.subtype,
                   NoisyTones(c.rate, c.channels, frames, 0, 0.05f));
        RunResult r =
            Run({"clean", in, out, "--preset", "none", "--rule", "0", "--channels", c.mode, "-q"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        Audio a = ReadAudio(in), b = ReadAudio(out);
        ASSERT_EQ(b.Frames(), frames);
        EXPECT_EQ(b.rate, c.rate);
        EXPECT_EQ(b.channels, c.channels);
        EXPECT_EQ(b.format, c.outputFormat);
        const int64_t blank = 2048 / 8;  // in frames: values per channel stream, or fewer
        int worst = 0;
        float worstF = 0;
        for (int64_t i = blank * c.channels; i < frames * c.channels; ++i) {
            if (!a.s.empty())
                worst = std::max(worst, std::abs(a.s[i] - b.s[i]));
            else
                worstF = std::max(worstF, std::fabs(a.f[i] - b.f[i]));
        }
        EXPECT_LE(worst, 1);
        EXPECT_LT(worstF, 2e-6f);
        EXPECT_EQ(Others({"in.wav", c.output, "zirido"}), std::vector<std::string>{});
        fs::remove(out);
    }
}

// "Keep only noise" with the identity rule outputs input minus resynthesis: silence.
TEST_F(ZiridoTest, KeepNoiseWithIdentityRuleIsSilent) {
    std::string in = Path("in.wav"), out = Path("out.wav");
    WriteAudio(in, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
               NoisyTones(44100, 1, 30000, 0, 0.05f));
    RunResult r = Run({"clean", in, out, "--rule", "0", "--keep-noise", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    Audio b = ReadAudio(out);
    ASSERT_EQ(b.Frames(), 30000);
    int loudest = 0;
    for (short v : b.s) loudest = std::max(loudest, std::abs(int(v)));
    EXPECT_LE(loudest, 1);
}

// Capture from the noise-only lead-in, then clean: the noise falls by a clear margin while
// the tones stay; both modules clean alike.
TEST_F(ZiridoTest, CaptureThenCleanLowersNoise) {
    const int rate = 44100;
    const int64_t quiet = rate, frames = 3 * rate;
    std::vector<float> clean;
    std::string in = Path("noisy.wav"), print = Path("print.dat");
    WriteAudio(in, rate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
               NoisyTones(rate, 1, frames, quiet, 0.03f, &clean));

    // -q keeps standard output quiet too; without it the capture names the print.
    RunResult cap = Run({"capture", in, "--end", "1", "--noiseprint", print, "-q"});
    ASSERT_EQ(cap.status, 0) << cap.err;
    EXPECT_EQ(cap.out, "");
    EXPECT_TRUE(fs::exists(print));
    cap = Run({"capture", in, "--end", "1", "--noiseprint", print});
    ASSERT_EQ(cap.status, 0) << cap.err;
    EXPECT_NE(cap.out.find(print), std::string::npos) << cap.out;

    RunResult show = Run({"print", "show", "--noiseprint", print});
    ASSERT_EQ(show.status, 0) << show.err;
    // The default preset's frame size.
    EXPECT_NE(show.out.find("frame size:   4096 (2048 bins"), std::string::npos) << show.out;

    std::string out4 = Path("out4.wav"), out3 = Path("out3.wav");
    RunResult r4 = Run({"clean", in, out4, "--noiseprint", print, "-q"});
    ASSERT_EQ(r4.status, 0) << r4.err;
    RunResult r3 = Run({"clean", in, out3, "--noiseprint", print, "--module", ModuleR3, "-q"});
    ASSERT_EQ(r3.status, 0) << r3.err;

    Audio noisy = ReadAudio(in), a = ReadAudio(out4), b = ReadAudio(out3);
    ASSERT_EQ(a.Frames(), frames);
    EXPECT_EQ(a.f, b.f);

    auto energy = [](const std::vector<float>& v, int64_t from, int64_t to) {
        double e = 0;
        for (int64_t i = from; i < to; ++i) e += double(v[i]) * v[i];
        return e;
    };
    auto errorEnergy = [&](const std::vector<float>& v, int64_t from, int64_t to) {
        double e = 0;
        for (int64_t i = from; i < to; ++i) e += (double(v[i]) - clean[i]) * (v[i] - clean[i]);
        return e;
    };
    // Lead-in (away from the blanked start and the first tone): at least 6 dB lower.
    double lead =
        10 * std::log10(energy(noisy.f, 4096, quiet - 4096) / energy(a.f, 4096, quiet - 4096));
    EXPECT_GT(lead, 6.0);
    // With the tones: the error against the clean signal drops by at least 3 dB.
    double before = errorEnergy(noisy.f, quiet + 4096, frames);
    double after = errorEnergy(a.f, quiet + 4096, frames);
    EXPECT_GT(10 * std::log10(before / after), 3.0);
}

TEST_F(ZiridoTest, SettingsAreSavedAndRestored) {
    std::string in = Path("in.wav");
    WriteAudio(in, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
               NoisyTones(44100, 1, 20000, 0, 0.05f));
    // A rule other than 0 needs a print; the record's frame size, not the print's, holds.
    std::string print = Path("print.dat");
    RunResult r = Run({"capture", in, "--noiseprint", print, "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string saved = Path("saved.rec"), again = Path("again.rec");
    // No preset: the record holds only what is given.
    r = Run({"clean",
             in,
             Path("o1.wav"),
             "--preset",
             "none",
             "--rule",
             "E",
             "--frame",
             "4096",
             "--overlap",
             "50",
             "--window",
             "hanning",
             "--noise-db",
             "+2",
             "--band",
             "3=-4",
             "--alpha",
             "0.991",
             "--save-settings",
             saved,
             "--noiseprint",
             print,
             "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string record = Slurp(saved);
    ASSERT_EQ(record.size(), 792u);
    std::vector<long> f = DecodeRecord(record);
    // Factors as the page forms them: 10^((position - zero) * 0.2 * 0.1), then x 1000
    // truncated in single precision.
    auto stored = [](float factor) { return static_cast<long>(factor * 1000.0f); };
    float noise = static_cast<float>(std::pow(10.0, double(10.0f * 0.2f * 0.1f)));
    float band = static_cast<float>(std::pow(10.0, double(-20.0f * 0.2f * 0.1f)));
    float alpha = 2.0f * 0.001f + 0.989f;
    std::vector<long> expected = {0, 14, 4096, 0, 2048, 2, stored(noise), stored(alpha)};
    for (int b = 1; b <= 25; ++b) expected.push_back(b == 3 ? stored(band) : 1000);
    EXPECT_EQ(f, expected);

    r = Run({"clean", in, Path("o2.wav"), "--settings", saved, "--save-settings", again,
             "--noiseprint", print, "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Slurp(again), record);
}

// A record's values are checked as the options' are: one that no option could give is
// refused with the value named, whatever the filter itself would store.
TEST_F(ZiridoTest, RecordValuesAreCheckedAsOptionsAre) {
    std::string in = Path("in.wav"), print = Path("print.dat");
    WriteAudio(in, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
               NoisyTones(44100, 1, 20000, 0, 0.05f));
    ASSERT_EQ(Run({"capture", in, "--noiseprint", print, "-q"}).status, 0);
    std::string saved = Path("saved.rec");
    RunResult r = Run({"clean", in, Path("o.wav"), "--noiseprint", print, "--noise-db", "-6",
                       "--band", "25=4.2", "--alpha", "0.1", "--save-settings", saved, "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<long> good = DecodeRecord(Slurp(saved));
    ASSERT_EQ(good.size(), 33u);
    // The range's ends as the record keeps them (thousandths, truncated) are taken.
    r = Run({"clean", in, Path("o.wav"), "--noiseprint", print, "--settings", saved, "-q"});
    EXPECT_EQ(r.status, 0) << r.err;

    struct Case {
        size_t field;  // 0 version, 1 rule, 2 frame, 3 window, 6 noise, 7 alpha, 8.. bands
        long value;
        const char* message;
    } cases[] = {
        {7, 99999999, "alpha 100000, outside 0.1 to 0.999"},
        {7, 0, "alpha 0, outside"},
        {1, 25, "rule 25"},
        {1, -3, "rule -3"},
        {3, 9, "window 9"},
        {6, 10000, "noise overestimation of +10.0 dB"},
        {6, 0, "noise overestimation"},
        {12, 100, "band 5 at -10.0 dB"},
        {2, 3000, "no stream can use"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<long> fields = good;
        fields[c.field] = c.value;
        std::ofstream(Path("edited.rec"), std::ios::binary) << EncodeRecord(fields);
        r = Run(
            {"clean", in, Path("o2.wav"), "--noiseprint", print, "--settings", Path("edited.rec")});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("0x"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(Path("o2.wav")));
    }
}

// Without --noiseprint the print is the user's own, in the user's data folder; a print
// beside the module is still read while the user has none; print reset removes the one in
// force; a print that cannot be saved fails the capture.
TEST_F(ZiridoTest, DefaultPrintIsTheUsersOwn) {
    fs::create_directory(Path("mod"));
    std::string module = Path("mod/voruziR4.so");
    fs::copy_file(ModuleR4, module);
    std::string in = Path("in.wav");
    WriteAudio(in, 44100, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
               NoisyTones(44100, 2, 30000, 30000, 0.05f));
    const std::string user = Path("zirido/data/zirido/vidivo.dat");  // the tests' data home

    // A print beside the module, as earlier versions kept it, serves while the user has none.
    RunResult r = Run({"capture", in, "--module", module, "--preset", "none", "--noiseprint",
                       Path("mod/vidivo.dat"), "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"print", "--module", module});
    EXPECT_NE(r.out.find(Path("mod/vidivo.dat")), std::string::npos) << r.out;

    r = Run({"capture", in, "--module", module, "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(user));
    EXPECT_TRUE(fs::exists(user + ".info"));
    EXPECT_TRUE(fs::exists(Path("zirido/data/zirido/vidivo.ch2.dat")));
    r = Run({"print", "--module", module});
    EXPECT_NE(r.out.find(user), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frame size:   4096 (2048 bins"), std::string::npos) << r.out;
    r = Run({"print", "reset", "--module", module});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(user));
    EXPECT_FALSE(fs::exists(user + ".info"));
    EXPECT_FALSE(fs::exists(Path("zirido/data/zirido/vidivo.ch1.dat")));
    EXPECT_TRUE(fs::exists(Path("mod/vidivo.dat")));  // not the print in force: kept
    r = Run({"print", "reset", "--module", module});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"print", "--module", module});
    EXPECT_NE(r.out.find("no noise print"), std::string::npos) << r.out;

    fs::create_directory(user);  // cannot be written as a file
    r = Run({"capture", in, "--module", module, "-q"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("could not be saved"), std::string::npos) << r.err;
}

// The listing is the rule table: number and label, "[--alpha]" on exactly the rules that
// read alpha, the presets that use a rule after it, and one line on each family before its
// first rule (the identity stands alone).
TEST_F(ZiridoTest, RulesListTheRuleTable) {
    const RunResult r = Run({"rules"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream listing(r.out);
    std::string line;
    const std::map<int, std::string> families = {
        {1, "classic rules"}, {3, "Ephraim-Malah rules"}, {7, "perceptual rules"}};
    // "none" keeps the filter's own rule.
    const std::map<int, std::string> presets = {
        {1, "speech (default), strong, hum"}, {4, "gentle"}, {RestorationSettings{}.rule, "none"}};
    for (int rule = 0; rule < RuleCount; ++rule) {
        if (families.count(rule)) {
            ASSERT_TRUE(std::getline(listing, line)) << "family of rule " << rule;
            EXPECT_EQ(line.rfind(families.at(rule), 0), 0u) << line;
            EXPECT_NE(line.find("attenuation"), std::string::npos) << line;
        }
        ASSERT_TRUE(std::getline(listing, line)) << "rule " << rule;
        const std::string label = RuleTable[rule].label;
        char number[8];
        std::snprintf(number, sizeof number, "%2d  ", rule);
        EXPECT_EQ(line.rfind(number + label, 0), 0u) << line;
        EXPECT_EQ(line.find("[--alpha]") != std::string::npos, RuleReadsAlpha(rule)) << line;
        const std::string marks = presets.count(rule) ? "  \u2190 " + presets.at(rule) : "";
        const bool endsWithMarks =
            line.size() > marks.size() &&
            line.compare(line.size() - marks.size(), marks.size(), marks) == 0;
        EXPECT_TRUE(marks.empty() || endsWithMarks) << line;
        EXPECT_EQ(line.find("\u2190") != std::string::npos, !marks.empty()) << line;
    }
    EXPECT_FALSE(std::getline(listing, line)) << line;
}

TEST_F(ZiridoTest, ErrorsGiveMessageStatusAndNoOutput) {
    std::string in = Path("in.wav"), out = Path("out.wav"), text = Path("text.txt");
    WriteAudio(in, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
               NoisyTones(44100, 1, 5000, 0, 0.05f));
    std::ofstream(text) << "not audio\n";
    std::ofstream(Path("fake.so")) << "not a module\n";
    std::ofstream(Path("bad.rec")) << "settings?";
    const std::string zwin = ModuleDir + "/libzwin.so";
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{}, 1, "no command"},
        {{"scrub", in, out}, 1, "unknown command"},
        {{"clean", in}, 1, "usage: zirido clean"},
        {{"clean", in, out, "--rule", "25"}, 1, "--rule"},
        {{"clean", in, out, "--rule", "P"}, 1, "--rule"},
        {{"clean", in, out, "--frame", "3000"}, 1, "--frame"},
        {{"clean", in, out, "--overlap", "39"}, 1, "--overlap"},
        {{"clean", in, out, "--overlap", "99"}, 1, "--overlap"},
        {{"clean", in, out, "--window", "hamming"}, 1, "--window"},
        {{"clean", in, out, "--noise-db", "6.4"}, 1, "--noise-db"},
        {{"clean", in, out, "--band", "26=0"}, 1, "--band"},
        {{"clean", in, out, "--band", "3=-4.2"}, 1, "--band"},
        {{"clean", in, out, "--alpha", "1"}, 1, "--alpha"},
        {{"clean", in, out, "--reduce-max", "0"}, 1, "--reduce-max"},
        {{"clean", in, out, "--reduce-max", "-6"}, 1, "--reduce-max"},
        {{"clean", in, out, "--reduce-max", "61"}, 1, "--reduce-max"},
        {{"clean", in, out, "--reduce-max", "none"}, 1, "--reduce-max"},
        {{"clean", in, out, "--channels", "both"}, 1, "--channels"},
        {{"clean", in, out, "--loud"}, 1, "unknown option"},
        {{"clean", in, out, "--rule"}, 1, "needs a value"},
        {{"capture", in, "--start", "2", "--end", "1"}, 1, "--end"},
        {{"rules", "extra"}, 1, "usage"},
        {{"clean", Path("missing.wav"), out}, 2, "cannot read"},
        {{"clean", text, out}, 2, "cannot read"},
        {{"clean", in, Path("nodir/out.wav"), "--rule", "0"}, 2, "cannot write"},
        {{"clean", in, out, "--module", Path("none.so")}, 2, "cannot load module"},
        {{"clean", in, out, "--module", Path("fake.so")}, 2, "cannot load module"},
        {{"clean", in, out, "--module", zwin}, 2, "not a filter module"},
        {{"clean", in, out, "--settings", Path("bad.rec")}, 2, "settings"},
        {{"clean", in, out, "--noiseprint", Path("none.dat")}, 2, "cannot read noise print"},
        {{"capture", in, "--start", "5", "--noiseprint", Path("p.dat")}, 2, "--start"},
        // A module is loaded through a private link to it: messages name the user's file.
        {{"capture", in, "--noiseprint", Path("p.dat"), "--module", Path("fake.so")},
         2,
         "fake.so': file too short"},
        {{"clean", in, out, "--rule", "0", "--module", Path("fake.so")},
         2,
         "fake.so': file too short"},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += a + " ";
        SCOPED_TRACE(shown);
        RunResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("0x"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("/zirido."), std::string::npos) << r.err;  // a private directory
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(Others({"in.wav", "text.txt", "fake.so", "bad.rec", "zirido"}),
                  std::vector<std::string>{});
    }
}

// "demo DIR score" judges rule-*.wav files that another host left in the demo's directory
// with the demo's own measures: a file's row shows that file's figures, whatever wrote it;
// rules without a file are left out; speeds come from times.txt or show as "-".
TEST_F(ZiridoTest, DemoScoreJudgesTheFilesFoundInItsDirectory) {
    const std::string demo = Path("demo");
    RunResult made = Run({"demo", demo, "--module", ModuleR4});
    ASSERT_EQ(made.status, 0) << made.err;
    // Each row up to its speed column, by the rule's label.
    auto rows = [](const std::string& table) {
        std::map<char, std::string> byLabel;
        std::istringstream lines(table);
        for (std::string line; std::getline(lines, line);)
            if (line.size() > 80 && line.find(" dB ") != std::string::npos)
                byLabel[line[0]] = line.substr(0, 79);
        return byLabel;
    };
    // The rules' table, before the presets'.
    const auto original = rows(made.out.substr(0, made.out.find("\npreset")));
    ASSERT_EQ(original.size(), 7u) << made.out;
    ASSERT_TRUE(fs::exists(demo + "/lead-in.wav"));

    fs::remove(demo + "/rule-2.wav");
    fs::copy_file(demo + "/rule-3.wav", demo + "/rule-1.wav", fs::copy_options::overwrite_existing);
    std::ofstream(demo + "/times.txt") << "3 0.5\n";
    RunResult scored = Run({"demo", demo, "score"});
    ASSERT_EQ(scored.status, 0) << scored.err;
    const auto score = rows(scored.out);
    EXPECT_EQ(score.size(), 6u) << scored.out;
    EXPECT_EQ(score.count('2'), 0u);
    for (char label : {'3', '6', '8', 'E', 'K'}) EXPECT_EQ(score.at(label), original.at(label));
    // Rule 1's row holds rule 3's figures under its own name.
    EXPECT_EQ(score.at('1').substr(44), original.at('3').substr(44));
    EXPECT_NE(score.at('1').substr(44), original.at('1').substr(44));
    EXPECT_NE(scored.out.find("14x"), std::string::npos) << scored.out;  // 6.8 s in 0.5 s
    EXPECT_NE(scored.out.find("      -\n"), std::string::npos) << scored.out;

    RunResult empty = Run({"demo", Path("nothing-here"), "score"});
    EXPECT_NE(empty.status, 0);
    EXPECT_NE(empty.err.find("no rule-*.wav"), std::string::npos) << empty.err;
    EXPECT_EQ(Run({"demo", demo, "scores"}).status, 1);
}

}  // namespace

namespace {

// Signal to error ratio of `out` against `clean` after the noise-only lead-in, dB.
double SnrAfter(const std::vector<float>& clean, const std::vector<float>& out, size_t from) {
    double signal = 0, error = 0;
    for (size_t i = from; i < clean.size() && i < out.size(); ++i) {
        signal += double(clean[i]) * clean[i];
        error += (double(out[i]) - clean[i]) * (double(out[i]) - clean[i]);
    }
    return 10 * std::log10(signal / std::max(error, 1e-30));
}

}  // namespace

// A print is fitted to the run or refused: one of another frame size, or captured at a
// higher rate, is converted (the same level per hertz) and cleans as well as one captured
// for the run; one captured at a lower rate, or in the other channel mode, is refused
// (unless rule 0 leaves it unused); a preset whose frame size gives way to the print's
// says so.
TEST_F(ZiridoTest, PrintIsFittedToTheRunOrRefused) {
    const int64_t seconds = 3;
    std::vector<float> clean48, clean8;
    // White noise of the same density per hertz at both rates.
    const std::string in48 = Path("n48.wav"), in8 = Path("n8.wav"), st = Path("st.wav");
    WriteAudio(in48, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
               NoisyTones(48000, 1, seconds * 48000, 48000, 0.03f, &clean48));
    WriteAudio(
        in8, 8000, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
        NoisyTones(8000, 1, seconds * 8000, 8000, 0.03f * std::sqrt(8000.0f / 48000.0f), &clean8));
    WriteAudio(st, 48000, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
               NoisyTones(48000, 2, 48000, 48000, 0.03f));
    auto capture = [&](const std::string& in, const std::string& print,
                       std::vector<std::string> extra = {}) {
        std::vector<std::string> args{"capture", in, "--end", "0.9", "--noiseprint", print, "-q"};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
    };
    capture(in48, Path("p48.dat"));
    capture(in8, Path("p8.dat"));
    capture(in48, Path("p1024.dat"), {"--frame", "1024"});
    capture(st, Path("split.dat"));
    auto snr = [&](const std::string& in, const std::string& print, const std::vector<float>& ref,
                   int rate, std::vector<std::string> extra, std::string* err) {
        std::vector<std::string> args{"clean", in, Path("out.wav"), "--noiseprint", print};
        args.insert(args.end(), extra.begin(), extra.end());
        const RunResult r = Run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        if (err) *err = r.err;
        return SnrAfter(ref, ReadAudio(Path("out.wav")).f, static_cast<size_t>(rate));
    };
    std::string err;
    const double native8 = snr(in8, Path("p8.dat"), clean8, 8000, {}, nullptr);
    const double from48 = snr(in8, Path("p48.dat"), clean8, 8000, {}, &err);
    EXPECT_NE(err.find("converted to frame size 4096 and 8000 Hz"), std::string::npos) << err;
    EXPECT_NEAR(from48, native8, 1.0);
    const double native1024 =
        snr(in48, Path("p1024.dat"), clean48, 48000, {"--frame", "1024"}, nullptr);
    const double from4096 = snr(in48, Path("p48.dat"), clean48, 48000, {"--frame", "1024"}, &err);
    EXPECT_NE(err.find("converted to frame size 1024"), std::string::npos) << err;
    EXPECT_NEAR(from4096, native1024, 1.0);
    EXPECT_GT(from4096, SnrAfter(clean48, ReadAudio(in48).f, 48000) + 6.0);

    struct Refusal {
        std::vector<std::string> args;
        const char* message;
    } refusals[] = {
        {{"clean", in48, Path("o.wav"), "--noiseprint", Path("p8.dat")}, "at 8000 Hz"},
        {{"clean", st, Path("o.wav"), "--noiseprint", Path("split.dat"), "--channels",
          "interleaved"},
         "channel by channel"},
    };
    for (const auto& c : refusals) {
        const RunResult r = Run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(Path("o.wav")));
    }
    // Rule 0 passes the signal through: a print that could not serve plays no part.
    const RunResult through =
        Run({"clean", in48, Path("o.wav"), "--noiseprint", Path("p8.dat"), "--rule", "0", "-q"});
    EXPECT_EQ(through.status, 0) << through.err;
    fs::remove(Path("o.wav"));
    const RunResult hum = Run(
        {"clean", in48, Path("o.wav"), "--noiseprint", Path("p48.dat"), "--preset", "hum", "-q"});
    EXPECT_EQ(hum.status, 0) << hum.err;
    EXPECT_NE(hum.err.find("preset hum runs at frame size 8192"), std::string::npos) << hum.err;
}

// A capture over a passage whose level comes and goes (tones entering after a noise-only
// lead-in) says it is not steady noise and names the quietest steady stretch, which lies
// in the lead-in; a capture of the lead-in says nothing.
TEST_F(ZiridoTest, CaptureWarnsWhenThePassageIsNotSteadyNoise) {
    const int rate = 16000;
    std::vector<float> v = NoisyTones(rate, 1, 6 * rate, 2 * rate, 0.01f);
    // The tones come in bursts, as words do.
    for (int64_t i = 2 * rate; i < 6 * rate; ++i)
        if ((i / (rate / 4)) % 2 == 1) v[static_cast<size_t>(i)] *= 0.02f;
    const std::string in = Path("speechy.wav");
    WriteAudio(in, rate, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT, v);
    RunResult r = Run({"capture", in, "--noiseprint", Path("a.dat"), "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("does not look like steady noise"), std::string::npos) << r.err;
    const size_t at = r.err.find("quietest steady stretch is ");
    ASSERT_NE(at, std::string::npos) << r.err;
    double from = -1, to = -1;
    std::sscanf(r.err.c_str() + at + 27, "%lf-%lf", &from, &to);
    EXPECT_GE(from, 0.0);
    EXPECT_LE(to, 2.0 + 1e-9);
    EXPECT_NEAR(to - from, 1.0, 1e-6);

    r = Run({"capture", in, "--end", "1.9", "--noiseprint", Path("b.dat"), "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}
