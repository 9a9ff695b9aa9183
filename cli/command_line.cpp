/*
 * Turns the program's arguments into one Invocation, or stops at the first mistake through
 * UsageError. ParseCommandLine works in two passes, because an option may stand before the command
 * that decides whether it applies: the first sorts arguments into options and positional words,
 * the second checks and stores each option. The small parsers turn text into values or slider
 * positions and leave notes on rounding in inv.warnings. UsageText joins two fixed halves with a
 * block made from the preset table. IneffectiveOptions serves a later stage, when rule and frame
 * size are known, and names accepted options that change nothing.
 */
#include "command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "cli_error.h"
#include "control/reduction_limit.h"
#include "control/slider_scale.h"
#include "presets.h"
#include "rules/rule_table.h"
#include "time_text.h"

namespace {

// The whole text must be a number: "3 dB" and "" fail, and so do "inf" and "nan", which strtod
// itself accepts. `*value` is written only on success, so a caller's default survives a failure.
bool ParseDouble(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// Decimal whole numbers only: "4096.0" stops at the dot and fails. The limit of a million either
// way keeps the long within an int; callers apply their own narrower ranges.
bool ParseInt(const std::string& text, int* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || v < -1000000 || v > 1000000) return false;
    *value = static_cast<int>(v);
    return true;
}

// Range checks allow for the decimal text of the end values.
bool InRange(double v, double lo, double hi) { return v >= lo - 1e-9 && v <= hi + 1e-9; }

// Falls out of the loop into the error both for text that is no number and for a number not in
// FrameSizes. There is no return after UsageError, so the function relies on it never returning.
int ParseFrame(const std::string& v) {
    int n = 0;
    if (ParseInt(v, &n))
        for (int32_t size : FrameSizes)
            if (n == size) return n;
    std::string sizes = std::to_string(FrameSizes[0]);  // "1024, 2048, ... or 16384"
    const size_t last = std::size(FrameSizes) - 1;
    for (size_t i = 1; i <= last; ++i)
        sizes += (i < last ? ", " : " or ") + std::to_string(FrameSizes[i]);
    UsageError("--frame must be " + sizes + ", not '" + v + "'");
}

int ParseOverlap(const std::string& v) {
    int p = 0;
    // The limits come from OverlapSlider but the message spells out 40 and 98: change them
    // together.
    if (!ParseInt(v, &p) || p < OverlapSlider.min || p > OverlapSlider.max)
        UsageError("--overlap must be a percentage from 40 to 98, not '" + v + "'");
    return p;
}

// The numbers are the filter's window types, as FrameCut::window carries them; names must match
// exactly, in lower case.
int ParseWindow(const std::string& v) {
    if (v == "hanning") return 0;
    if (v == "blackman") return 1;
    if (v == "blackman-harris") return 2;
    UsageError("--window must be hanning, blackman or blackman-harris, not '" + v + "'");
}

std::string SignedDb(double db) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.1f dB", db);
    return buf;
}

// Gives back a slider position, not dB. The position is turned back into dB to see whether it
// still stands for the level asked for; if not, the user is told through `warnings` and the run
// goes on.
int ParseNoiseDb(const std::string& v, std::vector<std::string>& warnings) {
    double db = 0;
    if (!ParseDouble(v, &db) || !InRange(db, NoiseDbMin, NoiseDbMax))
        UsageError("--noise-db must be a level from -6.0 to +6.2 dB, not '" + v + "'");
    int p = NoisePositionFromDb(db);
    double used = (p - NoiseZeroPosition) * DbPerPosition;
    // A tolerance is needed as 0.2 has no exact binary form. If 1.25 lands on the position for
    // 1.2, the gap of 0.05 gives the warning "--noise-db 1.25 uses +1.2 dB (0.2 dB steps)".
    if (std::fabs(used - db) > 1e-9)
        warnings.push_back("--noise-db " + v + " uses " + SignedDb(used) + " (0.2 dB steps)");
    return p;
}

// "3=-2.5" splits into band 3 and -2.5 dB; the pair returned holds the band as counted from 1 and
// a slider position.
std::pair<int, int> ParseBand(const std::string& v, std::vector<std::string>& warnings) {
    auto eq = v.find('=');
    int band = 0;
    double db = 0;
    // The search for '=' has to be tested first, since substr(0, npos) would otherwise pass the
    // whole text on as the band number.
    if (eq == std::string::npos || !ParseInt(v.substr(0, eq), &band) || band < 1 || band > 25)
        UsageError("--band must be B=DB with a band B from 1 to 25, not '" + v + "'");
    // "3=" leaves an empty level: eq + 1 equals the length, which substr allows, and ParseDouble
    // refuses it.
    if (!ParseDouble(v.substr(eq + 1), &db) || !InRange(db, BandDbMin, BandDbMax))
        UsageError("--band level must be from -4.0 to +4.2 dB, not '" + v + "'");
    int p = BandPositionFromDb(db);
    double used = (p - BandZeroPosition) * DbPerPosition;
    if (std::fabs(used - db) > 1e-9)
        warnings.push_back("--band " + v + " uses " + SignedDb(used) + " for band " +
                           std::to_string(band) + " (0.2 dB steps)");
    return {band, p};
}

// Steps vary along the slider, so the value at the position is looked up rather than computed from
// one step size. 0.25 lies between the 0.1 steps and draws a warning.
int ParseAlpha(const std::string& v, std::vector<std::string>& warnings) {
    double a = 0;
    if (!ParseDouble(v, &a) || !InRange(a, AlphaMin, AlphaMax))
        UsageError("--alpha must be from 0.1 to 0.999, not '" + v + "'");
    int p = AlphaPositionFromValue(a);
    double used = AlphaAtPosition<double>(p);
    if (std::fabs(used - a) > 1e-9) {
        char buf[96];
        std::snprintf(buf, sizeof buf,
                      " uses %g (steps of 0.1 up to 0.8, 0.01 up to 0.99, then 0.001)", used);
        warnings.push_back("--alpha " + v + buf);
    }
    return p;
}

// Seconds, or [h:]mm:ss[.fff]; `clock` is set when the latter was used.
double ParseTime(const std::string& name, const std::string& v, bool* clock) {
    auto s = ParseTimeText(v);
    if (!s) UsageError(name + " must be a time in seconds or [h:]mm:ss[.fff], not '" + v + "'");
    // Set but never cleared here, so a clock time in either --start or --end is enough for the
    // summary to show both as clock times.
    if (IsClockNotation(v)) *clock = true;
    return *s;
}

// Must spell each command as ParseCommandLine reads it, since the name goes into its error
// messages. The switch has no default, which lets a compiler point out a new command left out.
std::string CommandName(Command c) {
    switch (c) {
        case Command::Clean:
            return "clean";
        case Command::Capture:
            return "capture";
        case Command::Print:
            return "print";
        case Command::Rules:
            return "rules";
        case Command::Demo:
            return "demo";
        case Command::Version:
            return "version";
        case Command::Help:
            break;
    }
    return "help";
}

// Decides where --module is accepted; --noiseprint follows it too, except for demo.
bool LoadsModule(Command c) {
    return c == Command::Clean || c == Command::Capture || c == Command::Print ||
           c == Command::Demo;
}
// Also the fallback for options that the long test in ParseCommandLine does not name, so a new
// filter option needs no entry there.
bool TakesFilterOptions(Command c) { return c == Command::Clean || c == Command::Capture; }

}  // namespace

// Text that reads as a number is settled as one: "99" fails and is not tried as a label. Only
// other text of a single character is matched against the labels, in either case.
std::optional<int> ParseRule(const std::string& text) {
    int n = 0;
    if (ParseInt(text, &n)) {
        if (n >= 0 && n < RuleCount) return n;
        return std::nullopt;
    }
    if (text.size() == 1) {
        char c = text[0];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        for (int r = 0; r < RuleCount; ++r)
            if (RuleTable[r].label[0] == c) return r;
    }
    return std::nullopt;
}

namespace {

// An option as found in the first pass, before the command is known; switches leave the value
// empty.
struct GivenOption {
    std::string name, value;
};

bool IsOption(const std::string& arg) {
    // "-" alone is a file name (standard input or output); "-3" a negative value.
    return arg.size() >= 2 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

// Options that take a value; every other known option is a switch.
const char* const ValueOptions[] = {
    "--rule",  "--frame",    "--overlap",       "--window",     "--noise-db",   "--band",
    "--alpha", "--settings", "--save-settings", "--noiseprint", "--channels",   "--start",
    "--end",   "--module",   "--rate",          "-d",           "--output-dir", "-j",
    "--jobs",  "--type",     "--bits",          "--plot",       "--preset",     "--reduce-max"};
// A name in neither list is refused as unknown. A new one also needs a branch in the second pass
// of ParseCommandLine, since a listed option without one is accepted by clean and capture and then
// ignored.
const char* const SwitchOptions[] = {"-q",         "--quiet", "--keep-noise", "--progress",
                                     "-h",         "--help",  "--version",    "--float",
                                     "--in-place", "--strict"};

// Exact comparison, so an abbreviation such as "--over" is unknown. The list is taken by
// reference, which keeps the array's length for the loop.
bool OneOf(const std::string& name, const auto& list) {
    for (const char* k : list)
        if (name == k) return true;
    return false;
}

}  // namespace

// The order of the checks matters: spelling first, then --help and --version, then the command
// word, then whether each option applies and its value, then pairs of options, and last the number
// of file names. So --help answers even with a wrong command, but not with an unknown option on
// the line, which is refused while the arguments are still being read.
Invocation ParseCommandLine(const std::vector<std::string>& args) {
    Invocation inv;
    // Options may stand before or after the command; "--" ends them, so that a file
    // name that begins with '-' can follow.
    std::vector<std::string> positional;
    std::vector<GivenOption> given;
    bool help = false, version = false;
    std::optional<std::string> presetName;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1,
                              args.end());
            break;
        }
        if (!IsOption(arg)) {
            positional.push_back(arg);
            continue;
        }
        std::string name = arg, value;
        bool hasValue = false;
        // Only long options may carry "=": "--band=3=1.2" splits at the first '=' into --band and
        // "3=1.2", while "-d=out" stays whole and is refused as unknown.
        if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        if (OneOf(name, SwitchOptions)) {
            if (hasValue) UsageError("option " + name + " takes no value");
            if (name == "-h" || name == "--help") help = true;
            if (name == "--version") version = true;
            given.push_back({name, {}});
            continue;
        }
        if (!OneOf(name, ValueOptions)) UsageError("unknown option '" + name + "'");
        if (!hasValue) {
            if (i + 1 >= args.size()) UsageError("option " + name + " needs a value");
            // The next argument is the value whatever it looks like, so "--noise-db -3" works, and
            // "--plot --quiet" takes "--quiet" as the file name.
            value = args[++i];
        }
        // Only these two have a short form that takes a value; after this the second pass need
        // only know their long names.
        if (name == "-d") name = "--output-dir";
        if (name == "-j") name = "--jobs";
        given.push_back({name, value});
    }
    if (help) return inv;  // Command::Help
    if (version) {
        // --version answers whatever else the line holds.
        inv.command = Command::Version;
        // The command word goes too, so the check for no file names further down passes for
        // "--version clean a.wav".
        positional.clear();
    } else {
        if (positional.empty()) UsageError("no command given (try 'zirido --help')");
        const std::string cmd = positional.front();
        positional.erase(positional.begin());
        if (cmd == "clean")
            inv.command = Command::Clean;
        else if (cmd == "capture")
            inv.command = Command::Capture;
        else if (cmd == "print")
            inv.command = Command::Print;
        else if (cmd == "rules")
            inv.command = Command::Rules;
        else if (cmd == "demo")
            inv.command = Command::Demo;
        else if (cmd == "version")
            inv.command = Command::Version;
        else if (cmd == "help")
            return inv;
        else
            UsageError("unknown command '" + cmd + "' (try 'zirido --help')");
    }
    const std::string cmd = CommandName(inv.command);

    std::string printPictureOption;  // one of print's picture options, given
    for (const auto& [name, value] : given) {
        if (name == "-q" || name == "--quiet") {
            inv.quiet = true;
            continue;
        }
        if (name == "--progress") {
            inv.progress = true;
            continue;
        }
        if (name == "-h" || name == "--help" || name == "--version") continue;
        // --version is lenient: "--rule 99 --version" is no error. The word `version` as a command
        // does not set this flag, and there other options are still refused.
        if (version && name != "--module") continue;
        if (name == "--keep-noise") {
            if (!TakesFilterOptions(inv.command))
                UsageError("option --keep-noise does not apply to '" + cmd + "'");
            inv.filter.keepNoise = true;
            continue;
        }
        if (name == "--float" || name == "--in-place" || name == "--strict") {
            bool applies = name == "--strict" ? TakesFilterOptions(inv.command)
                                              : inv.command == Command::Clean;
            if (!applies) UsageError("option " + name + " does not apply to '" + cmd + "'");
            (name == "--float"      ? inv.outputFloat
             : name == "--in-place" ? inv.inPlace
                                    : inv.strict) = true;
            continue;
        }

        // Which command each option belongs to. The last branch covers the names not listed; the
        // tests after this one then overrule it for --plot, for print's picture options and for
        // --module with version.
        bool applies = name == "--module"                           ? LoadsModule(inv.command)
                       : name == "--output-dir" || name == "--jobs" ? inv.command == Command::Clean
                       : name == "--noiseprint"
                           ? LoadsModule(inv.command) && inv.command != Command::Demo
                       : name == "--start" || name == "--end" ? inv.command == Command::Capture
                       : name == "--rate"                     ? inv.command == Command::Print
                       : name == "--type" || name == "--bits" ? inv.command == Command::Clean
                                                              : TakesFilterOptions(inv.command);
        // A picture of the print or of a clean; the print's shows the overestimation that
        // these would give a clean.
        if (name == "--plot")
            applies = inv.command == Command::Clean || inv.command == Command::Print;
        if (inv.command == Command::Print && (name == "--noise-db" || name == "--band" ||
                                              name == "--settings" || name == "--preset")) {
            // Accepted for now: --plot may come later on the line, so whether it is there can only
            // be checked after the loop.
            applies = true;
            printPictureOption = name;
        }
        // The version reports the module it would load.
        if (inv.command == Command::Version && name == "--module") applies = true;
        if (!applies) UsageError("option " + name + " does not apply to '" + cmd + "'");

        FilterOptions& f = inv.filter;
        if (name == "--rule") {
            auto r = ParseRule(value);
            if (!r)
                UsageError("--rule must be 0-24 or a label character 0-9, A-O, not '" + value +
                           "'");
            f.rule = *r;
        } else if (name == "--frame") {
            f.frameSize = ParseFrame(value);
        } else if (name == "--overlap") {
            f.overlap = ParseOverlap(value);
        } else if (name == "--window") {
            f.window = ParseWindow(value);
        } else if (name == "--noise-db") {
            f.noisePosition = ParseNoiseDb(value, inv.warnings);
        } else if (name == "--band") {
            // Adds up where other options overwrite: "--band 3=1 --band 7=2" keeps both, while of
            // two --rule options the last one counts.
            f.bandPositions.push_back(ParseBand(value, inv.warnings));
        } else if (name == "--alpha") {
            f.alphaPosition = ParseAlpha(value, inv.warnings);
        } else if (name == "--preset") {
            // Only noted here. Which preset is in force also depends on --settings, which may
            // still follow.
            presetName = value;
        } else if (name == "--reduce-max") {
            double db = 0;
            if (!ParseDouble(value, &db) || !InRange(db, ReductionLimitMinDb, ReductionLimitMaxDb))
                UsageError("--reduce-max must be a level from 0.5 to 60 dB, not '" + value + "'");
            f.reduceMaxDb = db;
        } else if (name == "--settings") {
            f.settingsFile = value;
        } else if (name == "--save-settings") {
            f.saveSettingsFile = value;
        } else if (name == "--noiseprint") {
            inv.noisePrintFile = value;
        } else if (name == "--channels") {
            if (value == "split")
                inv.channels = ChannelMode::Split;
            else if (value == "interleaved")
                inv.channels = ChannelMode::Interleaved;
            else
                UsageError("--channels must be split or interleaved, not '" + value + "'");
        } else if (name == "--start") {
            inv.start = ParseTime(name, value, &inv.clockTimes);
        } else if (name == "--end") {
            inv.end = ParseTime(name, value, &inv.clockTimes);
        } else if (name == "--module") {
            inv.module = value;
        } else if (name == "--rate") {
            int hz = 0;
            if (!ParseInt(value, &hz) || hz < 1000 || hz > 768000)
                UsageError("--rate must be a sample rate in Hz from 1000 to 768000, not '" + value +
                           "'");
            inv.rate = hz;
        } else if (name == "--output-dir") {
            inv.outputDir = value;
        } else if (name == "--jobs") {
            // Zero is refused, which leaves 0 free to mean that --jobs was not given; the check
            // under clean relies on this.
            if (!ParseInt(value, &inv.jobs) || inv.jobs < 1 || inv.jobs > 1024)
                UsageError("--jobs must be a count of files from 1 to 1024, not '" + value + "'");
        } else if (name == "--type") {
            inv.outputType = value;
        } else if (name == "--bits") {
            if (value != "16" && value != "24" && value != "32")
                UsageError("--bits must be 16, 24 or 32, not '" + value + "'");
            inv.outputBits = std::stoi(value);
        } else if (name == "--plot") {
            if (value == "-")
                UsageError("--plot needs a file name: pictures are not written to standard output");
            inv.plotFile = value;
        }
        // Reached by "--plot=" or an empty argument, both of which count as a value in the first
        // pass.
        if (value.empty() &&
            (name == "--settings" || name == "--save-settings" || name == "--noiseprint" ||
             name == "--module" || name == "--output-dir" || name == "--plot"))
            UsageError("option " + name + " needs a file name");
    }
    if (!printPictureOption.empty() && inv.plotFile.empty())
        UsageError("option " + printPictureOption + " applies to 'print' only with --plot");
    if (inv.quiet && inv.progress) UsageError("-q and --progress exclude each other");
    // The print's picture shows the overestimation of a clean with the same options.
    if (TakesFilterOptions(inv.command) ||
        (inv.command == Command::Print && !inv.plotFile.empty())) {
        // A named preset wins, even next to --settings; --settings alone leaves the pointer null;
        // with neither, the default is taken. PresetText relies on null to mean that the settings
        // record decides.
        if (presetName) {
            inv.filter.preset = FindPreset(*presetName);
            if (!inv.filter.preset)
                UsageError("--preset must be " + PresetNames() + ", not '" + *presetName + "'");
        } else if (inv.filter.settingsFile.empty()) {
            inv.filter.preset = &DefaultPreset();
        }
    }

    // Counts what is left after the command word, so the limits are those of the command's own
    // arguments. `form` completes the usage line shown.
    auto expect = [&](size_t least, size_t most, const char* form) {
        if (positional.size() < least || positional.size() > most)
            UsageError(std::string("usage: zirido ") + form);
    };
    switch (inv.command) {
        case Command::Clean:
            if (!inv.outputDir.empty()) {
                if (!inv.plotFile.empty())
                    UsageError("--plot draws one file's clean: it does not apply with -d DIR");
                // Every name is an input here, and at least one is needed: "clean -d out a.wav
                // b.wav" fills `inputs` with both and `input` with a.wav.
                expect(1, SIZE_MAX, "clean -d DIR INPUT... [options]");
                inv.inputs = positional;
                inv.input = positional[0];
                break;
            }
            if (inv.jobs != 0) UsageError("option --jobs applies only with -d DIR");
            expect(2, 2, "clean INPUT OUTPUT [options]  or  zirido clean -d DIR INPUT...");
            inv.input = positional[0];
            inv.output = positional[1];
            inv.inputs = {inv.input};
            if (!inv.plotFile.empty() && (inv.plotFile == inv.input || inv.plotFile == inv.output))
                UsageError("--plot '" + inv.plotFile + "' names the input or the output");
            break;
        case Command::Capture:
            expect(1, SIZE_MAX, "capture INPUT... [--start S] [--end S] [options]");
            inv.inputs = positional;
            inv.input = positional[0];
            // An end equal to the start is refused as well: the passage would hold nothing.
            // Without --end no check is made.
            if (inv.end && *inv.end <= inv.start) UsageError("--end must lie after --start");
            break;
        case Command::Print:
            expect(0, 1, "print [show | reset]");
            if (!positional.empty()) {
                if (positional[0] == "reset")
                    inv.resetPrint = true;
                else if (positional[0] != "show")
                    UsageError("print takes 'show' or 'reset', not '" + positional[0] + "'");
            }
            if (inv.resetPrint && !inv.plotFile.empty())
                UsageError("--plot does not apply to 'print reset'");
            break;
        case Command::Rules:
            expect(0, 0, "rules");
            break;
        case Command::Demo:
            expect(0, 2, "demo [DIR [score]]");
            if (!positional.empty()) inv.demoDir = positional[0];
            if (positional.size() == 2) {
                if (positional[1] != "score")
                    UsageError("demo DIR takes only 'score' after it, not '" + positional[1] + "'");
                inv.demoScore = true;
            }
            break;
        case Command::Version:
            expect(0, 0, "--version");
            break;
        case Command::Help:
            break;
    }
    return inv;
}

namespace {

// Declared ahead so that UsageText can stand before the long texts; unnamed namespaces in one
// source file are the same namespace, so the definitions below match.
const char* UsageHead();
const char* UsageTail();

// The presets block of the usage text, from the table.
std::string PresetUsage() {
    std::string text =
        "presets (--preset NAME; clean and capture take the default unless --settings is\n"
        "  given; --settings and the options above override a preset's values):\n";
    for (const Preset& p : Presets()) {
        // The default is found by address, which works only as long as the loop holds a reference
        // into the table itself and not a copy.
        text += "  " + std::string(p.name) + (&p == &DefaultPreset() ? " (default)" : "") + ": " +
                p.purpose + "\n";
        // The values, broken after a comma to stay within 80 columns.
        const std::string values = DescribePreset(p);
        // Five spaces; each value adds one more before itself, so text begins in the seventh
        // column.
        std::string line = "     ";
        for (size_t at = 0; at < values.size();) {
            size_t end = values.find(", ", at);
            // The comma stays with the value before it. For "a, b" the first part is "a,", and the
            // next search starts at index 3, past the space.
            end = end == std::string::npos ? values.size() : end + 1;
            const std::string part = values.substr(at, end - at);
            // A line of 69 characters takes a part of 10 and ends at 80; one of 70 would reach 81
            // and is broken first. The test for more than 5 keeps a part too long for any line
            // from leaving an empty line before it.
            if (line.size() > 5 && line.size() + 1 + part.size() > 80) {
                text += line + "\n";
                line = "     ";
            }
            line += " " + part;
            at = end == values.size() ? end : end + 1;
        }
        text += line + "\n";
    }
    return text;
}

}  // namespace

// Built on the first call and kept in a static, so the pointer handed out stays valid until the
// program ends.
const char* UsageText() {
    static const std::string text = std::string(UsageHead()) + PresetUsage() + UsageTail();
    return text.c_str();
}

namespace {

// Limits, defaults and option names are written out by hand here, so a change in the parsers or in
// the option lists needs the same change in this text. Only the presets are taken from their
// table.
const char* UsageHead() {
    return "usage: zirido [global options] COMMAND [arguments and options]\n"
           "  zirido clean INPUT OUTPUT [options]     clean a file with the noise print in force\n"
           "  zirido clean -d DIR INPUT... [-j N] [options]\n"
           "                                          clean every input into DIR (created if\n"
           "                                          missing) under its own name\n"
           "  zirido capture INPUT... [--start T] [--end T] [options]\n"
           "                                          capture a noise print from a noise-only "
           "passage\n"
           "                                          (of each input; one print over all)\n"
           "  zirido print [show | reset] [--rate HZ] the noise print in force\n"
           "  zirido print --plot FILE.png [--preset NAME] [--noise-db DB] [--band B=DB]\n"
           "               [--settings FILE]\n"
           "                                          also draw it, with the overestimation a\n"
           "                                          clean with those options would apply\n"
           "  zirido rules                            the 25 rules by family; presets marked\n"
           "  zirido demo [DIR]                       the built-in example\n"
           "  zirido demo DIR score                   its table for rule-*.wav left in DIR by "
           "another host\n"
           "  zirido --version                        the program's and the module's version\n"
           "options of clean and capture:\n"
           "  --rule R          0-24, or the rule's label character (0-9, A-O)\n"
           "  --frame N         1024 | 2048 | 4096 | 8192 | 16384 (clean: default the print's,\n"
           "                    unless --settings gives one)\n"
           "  --overlap P       40-98 (percent)\n"
           "  --window W        hanning | blackman | blackman-harris\n"
           "  --noise-db DB     overall noise overestimation, -6.0 to +6.2 dB (0.2 dB steps)\n"
           "  --band B=DB       overestimation of bark band B (1-25), -4.0 to +4.2 dB; repeatable\n"
           "  --alpha A         Ephraim-Malah smoothing, 0.1 to 0.999\n"
           "  --preset NAME     speech | gentle | strong | hum | none (below)\n"
           "  --reduce-max DB   (clean) lower no frequency by more than DB, 0.5 to 60 dB, by\n"
           "                    mixing the input back under the filter's output\n"
           "  --keep-noise      output what the rule removes\n"
           "  --settings FILE   load a settings record saved by --save-settings\n"
           "  --save-settings FILE\n"
           "  --noiseprint FILE use (clean, print) or write (capture) this noise print file\n"
           "                    instead of the one beside the module\n"
           "  --channels split | interleaved   (default split; split keeps a print per channel\n"
           "                    beside the main one, FILE.ch1.EXT ...)\n"
           "  -d, --output-dir DIR  (clean) write every input into DIR under its own name\n"
           "  -j, --jobs N      files cleaned at once with -d (default: one per core)\n"
           "  --start T, --end T  capture passage (default: the whole file); T in seconds or\n"
           "                    [h:]mm:ss[.fff]\n"
           "  --rate HZ         print: show frequencies at this sample rate\n"
           "  --plot FILE.png   print: draw the print's spectrum and bands; clean: draw the\n"
           "                    input's and output's spectrograms (channel 1) and the level\n"
           "                    removed per band (not with -d)\n"
           "options of clean's output:\n"
           "  --type T          the output's container: wav, flac, aiff, ogg, opus, mp3, au, caf,\n"
           "                    w64, rf64 (default: from the output's name; wav for '-')\n"
           "  --bits 16|24|32   integer samples of this width in the output\n"
           "  --float           32-bit float samples in the output\n"
           "                    (default: the input's sample format where the container holds\n"
           "                    it; 16-bit for a compressed input)\n"
           "  --in-place        the output may be the input, which is replaced when done\n"
           "  --strict          (clean, capture) an input that ends before its header's length\n"
           "                    is an error (status 2, no output) instead of a warning (status 3)\n"
           "  -                 as INPUT: standard input; as OUTPUT: standard output\n";
}

const char* UsageTail() {
    return "global options (before or after the command):\n"
           "  --module PATH     the filter module to load (default: $ZIRIDO_MODULE, else\n"
           "                    voruziR4 in the install's lib directory, else beside the program)\n"
           "  -q, --quiet       no progress and no summary (warnings and errors are shown)\n"
           "  --progress        progress even when standard error is not a terminal\n"
           "  -h, --help        this text\n"
           "  --version         the version\n"
           "  --                ends the options (a file name that begins with '-' may follow)\n"
           "exit status: 0 done; 1 bad command line (also an output that is the input without\n"
           "  --in-place); 2 failure (with -d: any file failed); 3 done, but an input ended\n"
           "  before its header's length\n";
}

}  // namespace

// Goes straight to standard error and knows nothing of -q, so warnings are shown in quiet runs
// too.
void Warn(const std::string& text) { std::fprintf(stderr, "zirido: warning: %s\n", text.c_str()); }

// Only collects messages; printing is left to the caller. The rule and the frame size are passed
// in because the ones in force may come from elsewhere than `o`, such as a settings record or the
// print.
std::vector<std::string> IneffectiveOptions(const FilterOptions& o, int rule, int frameSize,
                                            bool capture) {
    std::vector<std::string> out;
    const std::string ruleName =
        "rule " + std::to_string(rule) +
        (rule >= 0 && rule < RuleCount ? std::string(" \"") + RuleTable[rule].label + "\"" : "");
    // A capture returns from within this block, so the checks by rule further down are for clean
    // alone.
    if (capture) {
        // The limit is the host's, applied while cleaning: neither the print nor the
        // settings record holds it.
        if (o.reduceMaxDb)
            out.push_back("--reduce-max has no effect on a capture (give it to clean)");
        // A capture saves the mean spectrum only: the rule and the overestimations reach
        // the settings record, not the print.
        if (!o.saveSettingsFile.empty()) return out;
        std::string names;
        auto add = [&](bool given, const char* name) {
            if (given) names += (names.empty() ? "" : ", ") + std::string(name);
        };
        add(o.rule.has_value(), "--rule");
        add(o.noisePosition.has_value(), "--noise-db");
        add(!o.bandPositions.empty(), "--band");
        add(o.alphaPosition.has_value(), "--alpha");
        add(o.keepNoise, "--keep-noise");
        // A comma in the list means more than one name: "--rule has", but "--rule, --alpha have".
        if (!names.empty())
            out.push_back(names + " ha" + (names.find(',') == std::string::npos ? "s" : "ve") +
                          " no effect on a capture: the print holds the noise as it was "
                          "(give them to clean, or keep them with --save-settings)");
        return out;
    }
    if (rule == 0) {
        if (o.noisePosition || !o.bandPositions.empty())
            out.push_back(std::string(o.noisePosition ? "--noise-db" : "--band") +
                          " has no effect with rule 0, which leaves the audio as it is");
        if (o.keepNoise)
            out.push_back("--keep-noise with rule 0 gives silence: the rule removes nothing");
    } else if (IsHundredBandRule(rule) && frameSize == MinFrameSize) {
        out.push_back(ruleName +
                      " does not run at frame size 1024 (its 100 bands do not fit): "
                      "the output is the input; use --frame 2048 or more");
    }
    // Stands outside the chain above, so a run can get this message on top of the one about its
    // frame size.
    if (o.alphaPosition && !RuleReadsAlpha(rule))
        out.push_back("--alpha has no effect with " + ruleName +
                      " (only the rules that 'zirido rules' marks [--alpha] read it)");
    return out;
}
