// The command line read into an Invocation: the command, its files, the cross-option checks.
#include "app/command_line.h"

#include <cstdint>
#include <cstdio>

#include "app/options.h"
#include "common/cli_error.h"
#include "common/presets.h"
#include "control/settings.h"
#include "rules/rule_table.h"

namespace {

// Gives the command's spelling for the "does not apply to" message below. Help leaves the switch
// by break and shares the last return, so every path returns a name.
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

// The commands that always resolve a preset. Print needs one only for its picture, so the caller
// tests that case separately.
bool TakesFilterOptions(Command c) { return c == Command::Clean || c == Command::Capture; }

// An option as found on the line, kept until the command is known, since the command may stand
// after it. `option` points at the entry FindOption returned and is not owned here; `value` stays
// empty for a switch.
struct GivenOption {
    const OptionSpec* option;
    std::string value;
};

// Only the character after '-' decides: "-n" and "--plot" are options, while "-3.5" goes to the
// positional arguments.
bool IsOption(const std::string& arg) {
    // "-" alone is a file name (standard input or output); "-3" a negative value.
    return arg.size() >= 2 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

}  // namespace

// Works in two passes. The first splits the line into positional arguments and options; the second
// reads the options' values, once the command that decides which of them apply is known. A fault
// leaves through UsageError, and the code relies on that call not returning: a null `option`, for
// one, is dereferenced right after its check.
Invocation ParseCommandLine(const std::vector<std::string>& args) {
    Invocation inv;
    // Options may stand before or after the command; "--" ends them, so that a file
    // name that begins with '-' can follow.
    std::vector<std::string> positional;
    std::vector<GivenOption> given;
    bool help = false, version = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            // Starts one past the "--" itself; when "--" comes last the range is empty. What
            // follows is copied without passing IsOption. A "--" standing where an option expects
            // its value never gets here, as it was consumed as that value.
            positional.insert(positional.end(), args.begin() + static_cast<long>(i) + 1,
                              args.end());
            break;
        }
        if (!IsOption(arg)) {
            positional.push_back(arg);
            continue;
        }
        std::string name = arg, value;
        // Tells "--plot=" (a value is given, and it is empty) from "--plot" (the value is the next
        // argument).
        bool hasValue = false;
        // Only long options are split, and only at the first '=', so "--band=B=DB" gives the name
        // "--band" and the value "B=DB". A short option keeps its '=' as part of the name looked
        // up.
        if (auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        const OptionSpec* option = FindOption(name);
        if (!option) UsageError("unknown option '" + name + "'");
        // From here on the table's name replaces the typed one, so the comparisons and messages
        // below hold for whichever spelling FindOption accepted.
        name = option->name;
        // An entry without `value` is a switch: it must not consume the next argument, and
        // "--help=x" is refused.
        if (!option->value) {
            if (hasValue) UsageError("option " + name + " takes no value");
            if (name == "--help") help = true;
            if (name == "--version") version = true;
        } else if (!hasValue) {
            if (i + 1 >= args.size()) UsageError("option " + name + " needs a value");
            // The next argument is taken as it is, without asking IsOption, so a value may begin
            // with '-', as in "--noise-db -3". Advancing `i` keeps the loop from reading it again
            // as an argument of its own.
            value = args[++i];
        }
        given.push_back({option, value});
    }
    // Comes before the command is looked at, so "--help" works with no command or an unknown one.
    // An unknown option or a missing value anywhere before "--" has already been refused by the
    // loop.
    if (help) return inv;  // Command::Help
    if (version) {
        // --version answers whatever else the line holds.
        inv.command = Command::Version;
        // The version case below expects no arguments, so leftover words would otherwise fail
        // there.
        positional.clear();
    } else {
        if (positional.empty()) UsageError("no command given (try 'zirido --help')");
        // A copy, not a reference: the erase that follows shifts the elements, and `cmd` is still
        // compared after it. Afterwards `positional` holds only the command's arguments: "clean
        // a.wav b.wav" leaves {a.wav, b.wav}.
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

    ParseNotes notes;
    const CommandSet command = Takes(inv.command);
    // Options are read in the order given, repeats included. Under --version the others are
    // skipped before their checks, so neither a wrong value nor a wrong command is reported for
    // them; the plain command "version" gets no such exemption.
    for (const auto& [option, value] : given) {
        const std::string name = option->name;
        // --version answers whatever else the line holds, for the module it would load.
        if (version && name != "--module") continue;
        // An option outside `commands` may still be allowed through `withPlot`, meaning it applies
        // only when a picture is drawn.
        if (!(option->commands & command)) {
            if (!(option->withPlot & command))
                UsageError("option " + name + " does not apply to '" + cmd + "'");
            // Only noted here, because --plot may come later on the line. The check after the loop
            // then accepts "print --preset NAME --plot FILE.png" in either order.
            notes.printPictureOption = name;
        }
        // An empty string in fields such as plotFile and settingsFile means "not given", so
        // "--plot=" would otherwise pass for no option at all.
        if (option->fileName && value.empty()) UsageError("option " + name + " needs a file name");
        option->read(value, inv, notes);
    }
    if (!notes.printPictureOption.empty() && inv.plotFile.empty())
        UsageError("option " + notes.printPictureOption + " applies to 'print' only with --plot");
    if (inv.quiet && inv.progress) UsageError("-q and --progress exclude each other");
    // The print's picture shows the overestimation of a clean with the same options.
    if (TakesFilterOptions(inv.command) ||
        (inv.command == Command::Print && !inv.plotFile.empty())) {
        // A named preset wins and must exist. Without a name the default preset is filled in,
        // unless a settings file was given: then the preset is left unset here, so that the
        // default does not mix with the file's values. Name and file together keep both.
        if (notes.presetName) {
            inv.filter.preset = FindPreset(*notes.presetName);
            if (!inv.filter.preset)
                UsageError("--preset must be " + PresetNames() + ", not '" + *notes.presetName +
                           "'");
        } else if (inv.filter.settingsFile.empty()) {
            inv.filter.preset = &DefaultPreset();
        }
    }

    // Both bounds are inclusive and count the arguments after the command word; SIZE_MAX as `most`
    // sets no upper limit. `form` is the usage line shown on failure.
    auto expect = [&](size_t least, size_t most, const char* form) {
        if (positional.size() < least || positional.size() > most)
            UsageError(std::string("usage: zirido ") + form);
    };
    switch (inv.command) {
        case Command::Clean:
            // The option conflicts are tested before the argument count, so the message names the
            // conflict and not just the usage form.
            if (inv.autoPrint && !inv.outputDir.empty())
                UsageError(
                    "--auto-print takes a print from one recording: it does not apply "
                    "with -d DIR (capture one with 'zirido capture --auto FILE', or clean "
                    "the files one by one)");
            if (inv.autoPrint && inv.rawInput)
                UsageError(
                    "--auto-print does not apply with --raw-input: capture a print first "
                    "from a passage of noise alone, or from a sound file of the recording");
            // With a directory, every positional argument is an input and `output` stays empty;
            // RunClean derives each output path from the directory instead.
            if (!inv.outputDir.empty()) {
                if (!inv.plotFile.empty())
                    UsageError("--plot draws one file's clean: it does not apply with -d DIR");
                if (inv.rawInput)
                    UsageError("--raw-input describes one input: it does not apply with -d DIR");
                expect(1, SIZE_MAX, "clean -d DIR INPUT... [options]");
                inv.inputs = positional;
                inv.input = positional[0];
                break;
            }
            // 0 is the field's default and so stands for "not given".
            if (inv.jobs != 0) UsageError("option --jobs applies only with -d DIR");
            expect(2, 2, "clean INPUT OUTPUT [options]  or  zirido clean -d DIR INPUT...");
            inv.input = positional[0];
            inv.output = positional[1];
            // One input also fills the list, so that code walking `inputs`, such as
            // CheckCleanFiles, serves both forms of clean.
            inv.inputs = {inv.input};
            // Compares the spellings only. RunClean later hands the picture to CheckRunFiles
            // together with the run's other files.
            if (!inv.plotFile.empty() && (inv.plotFile == inv.input || inv.plotFile == inv.output))
                UsageError("--plot '" + inv.plotFile + "' names the input or the output");
            break;
        case Command::Capture:
            expect(1, SIZE_MAX, "capture INPUT... [--start S] [--end S] [--auto] [options]");
            inv.inputs = positional;
            inv.input = positional[0];
            // `start` is 0 when not given, so "--end 0" is refused, as is an end equal to the
            // start: the passage would be empty. Without --end there is nothing to compare.
            if (inv.end && *inv.end <= inv.start) UsageError("--end must lie after --start");
            break;
        case Command::Print:
            expect(0, 1, "print [show | reset]");
            // No word means the same as "show"; only "reset" leaves a mark in the invocation.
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
        // Both ways of asking for help have returned above; the case keeps the switch complete
        // over the enumeration.
        case Command::Help:
            break;
    }
    return inv;
}

namespace {

// Declared ahead because UsageText uses them before their definitions. A reopened unnamed
// namespace is the same one within a source file, so these match the bodies further down.
const char* UsageHead();
const char* UsageTail();

// The presets block of the usage text, from the table.
std::string PresetUsage() {
    std::string text =
        "presets (--preset NAME; clean and capture take the default unless --settings is\n"
        "  given; --settings and the options above override a preset's values):\n";
    for (const Preset& p : Presets()) {
        // The default is recognised by its address, so `p` must stay a reference: a copy would
        // never equal the table's own entry.
        text += "  " + std::string(p.name) + (&p == &DefaultPreset() ? " (default)" : "") + ": " +
                p.purpose + "\n";
        // The values, broken after a comma to stay within 80 columns.
        const std::string values = DescribePreset(p);
        // Five spaces, and each part adds one before itself, which makes an indent of six. The
        // length 5 also marks a line that holds no part yet.
        std::string line = "     ";
        for (size_t at = 0; at < values.size();) {
            size_t end = values.find(", ", at);
            // Keeps the comma with the part before it. For "a 1, b 2" the comma is at 3, so `end`
            // is 4 and the part is "a 1,"; the next starts at 5, past the space, and runs to the
            // end at 8.
            end = end == std::string::npos ? values.size() : end + 1;
            const std::string part = values.substr(at, end - at);
            // A line of exactly 80 is kept: 70 characters, a space and a part of 9 fit, a part of
            // 10 moves to the next line. The first test avoids printing a bare indent when a
            // single part is too long; such a part is not split.
            if (line.size() > 5 && line.size() + 1 + part.size() > 80) {
                text += line + "\n";
                line = "     ";
            }
            line += " " + part;
            at = end == values.size() ? end : end + 1;
        }
        // The loop writes a line only when the next part overflows it, so the last one is still
        // pending here.
        text += line + "\n";
    }
    return text;
}

}  // namespace

// The text is put together on the first call and kept in a static, so the returned pointer stays
// valid after the function returns. The caller must not free it.
const char* UsageText() {
    static const std::string text =
        std::string(UsageHead()) + OptionUsage(OptionGroup::CleanAndCapture) +
        "options of clean's output:\n" + OptionUsage(OptionGroup::Output) +
        "  -                 as INPUT: standard input; as OUTPUT: standard output\n" +
        PresetUsage() + "global options (before or after the command):\n" +
        OptionUsage(OptionGroup::Global) +
        "  --                ends the options (a file name that begins with '-' may follow)\n" +
        UsageTail();
    return text.c_str();
}

namespace {

// The last line is the heading for the option list that UsageText appends directly after it, so
// new text belongs above that line.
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
           "  zirido capture --auto INPUT... [options]\n"
           "                                          capture it from the input's pauses\n"
           "  zirido clean --auto-print INPUT OUTPUT [options]\n"
           "                                          capture so, then clean, in one run\n"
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
           "options of clean and capture:\n";
}

// These codes are plain text, not built from the constants the commands return: a change there
// needs one here too.
const char* UsageTail() {
    return "exit status: 0 done; 1 bad command line (also an output that is the input without\n"
           "  --in-place); 2 failure (with -d: any file failed); 3 done, but an input ended\n"
           "  before its header's length\n";
}

}  // namespace

// Collects messages and never fails the run. `rule` is passed apart from `o.rule` because a preset
// or a settings file may have set it. A capture is judged by its own branch, which returns before
// the checks on the rule.
std::vector<std::string> IneffectiveOptions(const FilterOptions& o, int rule, int frameSize,
                                            bool capture) {
    std::vector<std::string> out;
    // The range test guards the table lookup: a number outside the table is named without a label.
    const std::string ruleName =
        "rule " + std::to_string(rule) +
        (rule >= 0 && rule < RuleCount ? std::string(" \"") + RuleTable[rule].label + "\"" : "");
    if (capture) {
        // The limit is the host's, applied while cleaning: neither the print nor the
        // settings record holds it.
        if (o.reduceMaxDb || o.reduceOff)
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
        // The names are joined with ", ", so a comma means more than one and picks the verb:
        // "--alpha has", but "--rule, --band have".
        if (!names.empty())
            out.push_back(names + " ha" + (names.find(',') == std::string::npos ? "s" : "ve") +
                          " no effect on a capture: the print holds the noise as it was "
                          "(give them to clean, or keep them with --save-settings)");
        return out;
    }
    // Rule 0 is handled first because it has its own messages; the frame size matters only to the
    // other rules.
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
    // Stands outside the chain above, so its message can come in addition to one from there.
    if (o.alphaPosition && !RuleReadsAlpha(rule))
        out.push_back("--alpha has no effect with " + ruleName +
                      " (only the rules that 'zirido rules' marks [--alpha] read it)");
    return out;
}
