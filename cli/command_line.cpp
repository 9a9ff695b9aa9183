#include "command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "cli_error.h"
#include "control/slider_scale.h"
#include "rules/rule_table.h"

namespace {

bool ParseDouble(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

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
    if (!ParseInt(v, &p) || p < OverlapSlider.min || p > OverlapSlider.max)
        UsageError("--overlap must be a percentage from 40 to 98, not '" + v + "'");
    return p;
}

int ParseWindow(const std::string& v) {
    if (v == "hanning") return 0;
    if (v == "blackman") return 1;
    if (v == "blackman-harris") return 2;
    UsageError("--window must be hanning, blackman or blackman-harris, not '" + v + "'");
}

int ParseNoiseDb(const std::string& v) {
    double db = 0;
    if (!ParseDouble(v, &db) || !InRange(db, NoiseDbMin, NoiseDbMax))
        UsageError("--noise-db must be a level from -6.0 to +6.2 dB, not '" + v + "'");
    return NoisePositionFromDb(db);
}

std::pair<int, int> ParseBand(const std::string& v) {
    auto eq = v.find('=');
    int band = 0;
    double db = 0;
    if (eq == std::string::npos || !ParseInt(v.substr(0, eq), &band) || band < 1 || band > 25)
        UsageError("--band must be B=DB with a band B from 1 to 25, not '" + v + "'");
    if (!ParseDouble(v.substr(eq + 1), &db) || !InRange(db, BandDbMin, BandDbMax))
        UsageError("--band level must be from -4.0 to +4.2 dB, not '" + v + "'");
    return {band, BandPositionFromDb(db)};
}

int ParseAlpha(const std::string& v) {
    double a = 0;
    if (!ParseDouble(v, &a) || !InRange(a, AlphaMin, AlphaMax))
        UsageError("--alpha must be from 0.1 to 0.999, not '" + v + "'");
    return AlphaPositionFromValue(a);
}

double ParseSeconds(const std::string& name, const std::string& v) {
    double s = 0;
    if (!ParseDouble(v, &s) || s < 0)
        UsageError(name + " must be a time in seconds, not '" + v + "'");
    return s;
}

bool LoadsModule(Command c) {
    return c == Command::Clean || c == Command::Capture || c == Command::Print ||
           c == Command::Demo;
}
bool TakesFilterOptions(Command c) { return c == Command::Clean || c == Command::Capture; }

}  // namespace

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

Invocation ParseCommandLine(const std::vector<std::string>& args) {
    Invocation inv;
    if (args.empty()) UsageError("no command given (try 'zirido --help')");
    const std::string& cmd = args[0];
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
    else if (cmd == "help" || cmd == "-h" || cmd == "--help")
        return inv;
    else
        UsageError("unknown command '" + cmd + "' (try 'zirido --help')");

    std::vector<std::string> positional;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string arg = args[i];
        if (arg.size() < 2 || arg[0] != '-' || (arg[1] >= '0' && arg[1] <= '9')) {
            positional.push_back(arg);
            continue;
        }
        if (arg == "-q" || arg == "--quiet") {
            inv.quiet = true;
            continue;
        }
        if (arg == "--keep-noise") {
            if (!TakesFilterOptions(inv.command))
                UsageError("option --keep-noise does not apply to '" + cmd + "'");
            inv.filter.keepNoise = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            inv.command = Command::Help;
            return inv;
        }
        std::string name = arg, value;
        bool hasValue = false;
        if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        static const char* const known[] = {
            "--rule",     "--frame", "--overlap",  "--window",        "--noise-db",
            "--band",     "--alpha", "--settings", "--save-settings", "--noiseprint",
            "--channels", "--start", "--end",      "--module"};
        bool isKnown = false;
        for (const char* k : known) isKnown = isKnown || name == k;
        if (!isKnown) UsageError("unknown option '" + name + "'");
        if (!hasValue) {
            if (i + 1 >= args.size()) UsageError("option " + name + " needs a value");
            value = args[++i];
        }

        bool applies = name == "--module" ? LoadsModule(inv.command)
                       : name == "--noiseprint"
                           ? LoadsModule(inv.command) && inv.command != Command::Demo
                       : name == "--start" || name == "--end" ? inv.command == Command::Capture
                                                              : TakesFilterOptions(inv.command);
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
            f.noisePosition = ParseNoiseDb(value);
        } else if (name == "--band") {
            f.bandPositions.push_back(ParseBand(value));
        } else if (name == "--alpha") {
            f.alphaPosition = ParseAlpha(value);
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
            inv.start = ParseSeconds(name, value);
        } else if (name == "--end") {
            inv.end = ParseSeconds(name, value);
        } else if (name == "--module") {
            inv.module = value;
        }
        if (value.empty() && (name == "--settings" || name == "--save-settings" ||
                              name == "--noiseprint" || name == "--module"))
            UsageError("option " + name + " needs a file name");
    }

    auto expect = [&](size_t least, size_t most, const char* form) {
        if (positional.size() < least || positional.size() > most)
            UsageError(std::string("usage: zirido ") + form);
    };
    switch (inv.command) {
        case Command::Clean:
            expect(2, 2, "clean INPUT OUTPUT [options]");
            inv.input = positional[0];
            inv.output = positional[1];
            break;
        case Command::Capture:
            expect(1, 1, "capture INPUT [--start S] [--end S] [options]");
            inv.input = positional[0];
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
        case Command::Help:
            break;
    }
    return inv;
}

const char* UsageText() {
    return "usage:\n"
           "  zirido clean INPUT OUTPUT [options]     clean a file with the noise print in force\n"
           "  zirido capture INPUT [--start S] [--end S] [options]\n"
           "                                          capture a noise print from a noise-only "
           "passage\n"
           "  zirido print [show | reset]             the noise print in force\n"
           "  zirido rules                            the 25 rules with their labels\n"
           "  zirido demo [DIR]                       the built-in example\n"
           "  zirido demo DIR score                   its table for rule-*.wav left in DIR by "
           "another host\n"
           "options:\n"
           "  --rule R          0-24, or the rule's label character (0-9, A-O)\n"
           "  --frame N         1024 | 2048 | 4096 | 8192 | 16384\n"
           "  --overlap P       40-98 (percent)\n"
           "  --window W        hanning | blackman | blackman-harris\n"
           "  --noise-db DB     overall noise overestimation, -6.0 to +6.2 dB (0.2 dB steps)\n"
           "  --band B=DB       overestimation of bark band B (1-25), -4.0 to +4.2 dB; repeatable\n"
           "  --alpha A         Ephraim-Malah smoothing, 0.1 to 0.999\n"
           "  --keep-noise      output what the rule removes\n"
           "  --settings FILE   load a settings record saved by --save-settings\n"
           "  --save-settings FILE\n"
           "  --noiseprint FILE use (clean) or write (capture) this noise print file instead of\n"
           "                    the one beside the module\n"
           "  --channels split | interleaved   (default split)\n"
           "  --module PATH     the filter module to load (default: voruziR4 in ../lib, else in\n"
           "                    ../lib/zirido, from the program's directory)\n"
           "  -q, --quiet       no progress\n";
}
