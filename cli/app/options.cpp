// The option table: each option's names, commands, reading and help in one entry.
#include "app/options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <utility>

#include <sndfile.h>

#include "common/cli_error.h"
#include "common/time_text.h"
#include "control/reduction_limit.h"
#include "control/settings.h"
#include "control/slider_scale.h"
#include "print/noise_print.h"
#include "rules/rule_table.h"
#include "signal/window_tables.h"

namespace {

// Turns option text into fields of an Invocation, driven by one table that also yields the usage
// text. FindOption maps a name or alias to its row, and the row's read function parses the value,
// checks it and stores it, or calls UsageError, which the readers rely on not to return. The
// number parsers take the whole text or fail and leave their target untouched, so a reader can
// chain its range test behind them. Levels and alpha are stored as slider positions, with a
// warning when the position's value differs from the one asked for. Readers see one option at a
// time; what a later check needs goes into ParseNotes.
bool ParseDouble(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    // strtod reports overflow through errno and never clears it, so an old error would otherwise
    // refuse a good number.
    errno = 0;
    double v = std::strtod(text.c_str(), &end);
    // "inf" and "nan" parse without an error, hence the separate test for a finite value. In "3dB"
    // the end pointer stops at the d, so the text is refused.
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// The limit of a million either way keeps the long well inside an int before the cast. Leading
// blanks and a plus sign pass, as strtol skips them; "7.5" and "7 " fail on the text left over.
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

// The sign is printed for positive levels too, so 1.2 becomes "+1.2 dB".
std::string SignedDb(double db) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.1f dB", db);
    return buf;
}

}  // namespace

// A number is tried first, so a single digit is read as an index and never reaches the label
// search. A number outside the table fails at once. Letters match in either case: "c" is raised to
// "C" before the labels are compared.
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

void ReadRule(const std::string& v, Invocation& inv, ParseNotes&) {
    auto r = ParseRule(v);
    // The next line dereferences r, so this call must not come back.
    if (!r) UsageError("--rule must be 0-24 or a label character 0-9, A-O, not '" + v + "'");
    inv.filter.rule = *r;
}

// Text that is no number and a number missing from FrameSizes end in the same message. That
// message lists the sizes from FrameSizes itself, so it follows a change of the list.
void ReadFrame(const std::string& v, Invocation& inv, ParseNotes&) {
    int n = 0;
    if (ParseInt(v, &n))
        for (int32_t size : FrameSizes)
            if (n == size) {
                inv.filter.frameSize = n;
                return;
            }
    std::string sizes = std::to_string(FrameSizes[0]);  // "1024, 2048, ... or 16384"
    const size_t last = std::size(FrameSizes) - 1;
    for (size_t i = 1; i <= last; ++i)
        sizes += (i < last ? ", " : " or ") + std::to_string(FrameSizes[i]);
    UsageError("--frame must be " + sizes + ", not '" + v + "'");
}

// The test uses the slider's own limits, but the message spells out 40 and 98; a change to the
// slider has to be made in the text as well.
void ReadOverlap(const std::string& v, Invocation& inv, ParseNotes&) {
    int p = 0;
    if (!ParseInt(v, &p) || p < OverlapSlider.min || p > OverlapSlider.max)
        UsageError("--overlap must be a percentage from 40 to 98, not '" + v + "'");
    inv.filter.overlap = p;
}

// "{windows}", with `separator` between the names.
std::string WindowNames(const char* separator, const char* last) {
    // For names a, b and c, the separators ", " and " or " give "a, b or c". The usage text passes
    // " | " for both and gets "a | b | c". A list of one name has no separator, since the first
    // name is tested before the last.
    std::string names;
    const size_t count = std::size(WindowTypeList);
    for (size_t i = 0; i < count; ++i)
        names += std::string(i == 0          ? ""
                             : i + 1 < count ? separator
                                             : last) +
                 WindowTypeList[i].option;
    return names;
}

void ReadWindow(const std::string& v, Invocation& inv, ParseNotes&) {
    if (const auto window = WindowTypeNamed(v))
        inv.filter.window = static_cast<int>(*window);
    else
        UsageError("--window must be " + WindowNames(", ", " or ") + ", not '" + v + "'");
}

// The filter setting is a slider position, not a level. The level is turned into a position and
// back again, so that the warning can state the level that will really be used.
void ReadNoiseDb(const std::string& v, Invocation& inv, ParseNotes&) {
    double db = 0;
    if (!ParseDouble(v, &db) || !InRange(db, NoiseDbMin, NoiseDbMax))
        UsageError("--noise-db must be a level from -6.0 to +6.2 dB, not '" + v + "'");
    const int p = NoisePositionFromDb(db);
    const double used = (p - NoiseZeroPosition) * DbPerPosition;
    // The tolerance hides binary rounding: 3 * 0.2 is not exactly 0.6 in a double, yet 0.6 lies on
    // the grid and deserves no warning. A level of 1.25 lies between steps and gets one.
    if (std::fabs(used - db) > 1e-9)
        inv.warnings.push_back("--noise-db " + v + " uses " + SignedDb(used) + " (0.2 dB steps)");
    inv.filter.noisePosition = p;
}

void ReadBand(const std::string& v, Invocation& inv, ParseNotes&) {
    const auto eq = v.find('=');
    int band = 0;
    double db = 0;
    // The order of these tests matters. A missing '=' must be caught first, because substr would
    // then take the whole text as the band, and ParseInt has to fill band before its range is
    // looked at. Bands count from 1.
    if (eq == std::string::npos || !ParseInt(v.substr(0, eq), &band) || band < 1 ||
        band > BarkBandCount)
        UsageError("--band must be B=DB with a band B from 1 to " + std::to_string(BarkBandCount) +
                   ", not '" + v + "'");
    // The '=' is known to exist here, so eq + 1 is at most the text's length and substr cannot
    // throw. "3=" yields an empty level, which ParseDouble refuses.
    if (!ParseDouble(v.substr(eq + 1), &db) || !InRange(db, BandDbMin, BandDbMax))
        UsageError("--band level must be from -4.0 to +4.2 dB, not '" + v + "'");
    const int p = BandPositionFromDb(db);
    const double used = (p - BandZeroPosition) * DbPerPosition;
    if (std::fabs(used - db) > 1e-9)
        inv.warnings.push_back("--band " + v + " uses " + SignedDb(used) + " for band " +
                               std::to_string(band) + " (0.2 dB steps)");
    // Entries are appended without looking for the same band, so "3=1" followed by "3=2" leaves
    // both in the list, in the order read.
    inv.filter.bandPositions.push_back({band, p});
}

// Alpha's steps are uneven, so the value used is looked up from the position instead of computed
// with one factor. 0.85 falls on a 0.01 step and is kept as asked; 0.45 and 0.855 fall between
// steps and bring a warning.
void ReadAlpha(const std::string& v, Invocation& inv, ParseNotes&) {
    double a = 0;
    if (!ParseDouble(v, &a) || !InRange(a, AlphaMin, AlphaMax))
        UsageError("--alpha must be from 0.1 to 0.999, not '" + v + "'");
    const int p = AlphaPositionFromValue(a);
    const double used = AlphaAtPosition<double>(p);
    if (std::fabs(used - a) > 1e-9) {
        // Only the fixed words and one number go through this buffer. The user's text can be of
        // any length, so it is joined as a string.
        char buf[96];
        std::snprintf(buf, sizeof buf,
                      " uses %g (steps of 0.1 up to 0.8, 0.01 up to 0.99, then 0.001)", used);
        inv.warnings.push_back("--alpha " + v + buf);
    }
    inv.filter.alphaPosition = p;
}

// Each outcome clears the other's field: "off" empties the limit, and a level resets reduceOff. A
// repeated option therefore leaves no trace of the earlier one, and the two never contradict each
// other. Unlike the slider levels, the limit is kept exactly as given.
void ReadReduceMax(const std::string& v, Invocation& inv, ParseNotes&) {
    if (v == "off") {
        inv.filter.reduceOff = true;
        inv.filter.reduceMaxDb.reset();
        return;
    }
    inv.filter.reduceOff = false;
    double db = 0;
    if (!ParseDouble(v, &db) || !InRange(db, ReductionLimitMinDb, ReductionLimitMaxDb))
        UsageError("--reduce-max must be a level from 0.5 to 60 dB or off, not '" + v + "'");
    inv.filter.reduceMaxDb = db;
}

void ReadChannels(const std::string& v, Invocation& inv, ParseNotes&) {
    if (v == "split")
        inv.channels = ChannelMode::Split;
    else if (v == "interleaved")
        inv.channels = ChannelMode::Interleaved;
    else
        UsageError("--channels must be split or interleaved, not '" + v + "'");
}

// Seconds, or [h:]mm:ss[.fff]; a clock time makes messages answer in clock times.
double ReadTime(const char* name, const std::string& v, Invocation& inv) {
    auto s = ParseTimeText(v);
    if (!s)
        UsageError(std::string(name) + " must be a time in seconds or [h:]mm:ss[.fff], not '" + v +
                   "'");
    // One clock time is enough to switch the flag on, and a later time in plain seconds does not
    // switch it off again.
    if (IsClockNotation(v)) inv.clockTimes = true;
    return *s;
}

// Accepts the same range of rates as --raw-input does; each reader has its own copy of the limits
// and of the message.
void ReadRate(const std::string& v, Invocation& inv, ParseNotes&) {
    int hz = 0;
    if (!ParseInt(v, &hz) || hz < 1000 || hz > 768000)
        UsageError("--rate must be a sample rate in Hz from 1000 to 768000, not '" + v + "'");
    inv.rate = hz;
}

// RATE:CHANNELS:FORMAT, the format as s8, u8, s16, s24, s32, f32 or f64, little-endian
// unless it ends in "be" ("le" may be said).
void ReadRawInput(const std::string& v, Invocation& inv, ParseNotes&) {
    // Errors of shape and unknown formats share this message, while a rate or channel count out of
    // range gets a message of its own below. The lines after each call rely on it not returning.
    const auto bad = [&] {
        UsageError(
            "--raw-input must be RATE:CHANNELS:FORMAT, such as 48000:2:s16, with the format "
            "s8, u8, s16, s24, s32, f32 or f64 (le or be after it for the byte order), not '" +
            v + "'");
    };
    // Without a first colon, second is npos too, so one test covers both. In "48000:2:s16" the
    // colons are at 5 and 7: the rate is the first five characters, the channels the single one at
    // 6, and the format the rest. A third colon stays in the format name, which then matches
    // nothing.
    const size_t first = v.find(':'),
                 second = first == std::string::npos ? first : v.find(':', first + 1);
    if (second == std::string::npos) bad();
    int rate = 0, channels = 0;
    if (!ParseInt(v.substr(0, first), &rate) ||
        !ParseInt(v.substr(first + 1, second - first - 1), &channels))
        bad();
    if (rate < 1000 || rate > 768000)
        UsageError("--raw-input: the rate must be from 1000 to 768000 Hz, not " +
                   std::to_string(rate));
    if (channels < 1 || channels > 64)
        UsageError("--raw-input: the channels must be from 1 to 64, not " +
                   std::to_string(channels));
    std::string name = v.substr(second + 1);
    int endian = SF_ENDIAN_LITTLE;
    // The length test keeps a bare "le" or "be" from being cut down to an empty name. "s16be"
    // becomes "s16" with big-endian order, and "s16" alone keeps the little-endian default.
    if (name.size() > 2 && (name.ends_with("le") || name.ends_with("be"))) {
        endian = name.ends_with("be") ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE;
        name.resize(name.size() - 2);
    }
    static const std::pair<const char*, int> Formats[] = {
        {"s8", SF_FORMAT_PCM_S8},  {"u8", SF_FORMAT_PCM_U8},  {"s16", SF_FORMAT_PCM_16},
        {"s24", SF_FORMAT_PCM_24}, {"s32", SF_FORMAT_PCM_32}, {"f32", SF_FORMAT_FLOAT},
        {"f64", SF_FORMAT_DOUBLE}};
    for (const auto& [text, format] : Formats)
        if (name == text) {
            // One byte has no order.
            const bool bytes = format == SF_FORMAT_PCM_S8 || format == SF_FORMAT_PCM_U8;
            // libsndfile keeps sample type and byte order in separate bits of one format word, so
            // they are joined with an or. "u8be" is accepted and its order dropped.
            inv.rawInput = RawInput{rate, channels, format | (bytes ? 0 : endian)};
            return;
        }
    bad();
}

void ReadJobs(const std::string& v, Invocation& inv, ParseNotes&) {
    // ParseInt stores any well-formed number before the range is tested, so a refused 5000 is
    // already in inv.jobs when UsageError is called.
    if (!ParseInt(v, &inv.jobs) || inv.jobs < 1 || inv.jobs > 1024)
        UsageError("--jobs must be a count of files from 1 to 1024, not '" + v + "'");
}

// The value is compared as text, so "+16" and "024" are refused although they are numbers, and
// stoi is only reached with text it can convert.
void ReadBits(const std::string& v, Invocation& inv, ParseNotes&) {
    if (v != "16" && v != "24" && v != "32")
        UsageError("--bits must be 16, 24 or 32, not '" + v + "'");
    inv.outputBits = std::stoi(v);
}

void ReadPlot(const std::string& v, Invocation& inv, ParseNotes&) {
    // Tested before the extension, since "-" would otherwise be refused with advice about PNG
    // names that misses the point.
    if (v == "-")
        UsageError("--plot needs a file name: pictures are not written to standard output");
    // The picture is a PNG: a name that promises another kind would mislead.
    const size_t dot = v.find_last_of('.'), slash = v.find_last_of('/');
    // A dot before the last slash belongs to a directory: "out.png/spectrum" has no extension and
    // is refused, while "out.d/spectrum.PNG" gives "PNG", which passes once lowered.
    std::string extension = dot == std::string::npos || (slash != std::string::npos && dot < slash)
                                ? std::string()
                                : v.substr(dot + 1);
    // tolower is undefined for negative values, which a plain char can hold for bytes outside
    // ASCII, hence the cast to unsigned char first.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != "png")
        UsageError("--plot draws a PNG picture: name it FILE.png, not '" + v + "'");
    inv.plotFile = v;
}

// Gives --help and --version a read function, so a caller can invoke any row's reader without
// testing for null.
void Ignore(const std::string&, Invocation&, ParseNotes&) {}

// Named sets for the table's command columns, one bit per command. Every has all bits set, so it
// covers a command added later too, whereas the other sets must be extended by hand.
constexpr CommandSet Clean = Takes(Command::Clean), Capture = Takes(Command::Capture),
                     Print = Takes(Command::Print), Cleaning = Clean | Capture,
                     LoadsModule = Cleaning | Print | Takes(Command::Demo), Every = ~CommandSet{0};
constexpr OptionGroup Filter = OptionGroup::CleanAndCapture, Output = OptionGroup::Output,
                      Global = OptionGroup::Global;

// In the order of the usage text.
const OptionSpec Table[] = {
    {"--rule", nullptr, "R", Cleaning, 0, false, Filter,
     "0-24, or the rule's label character (0-9, A-O)", ReadRule},
    {"--frame", nullptr, "N", Cleaning, 0, false, Filter,
     "1024 | 2048 | 4096 | 8192 | 16384 (clean: default the print's,\n"
     "unless --settings gives one)",
     ReadFrame},
    {"--overlap", nullptr, "P", Cleaning, 0, false, Filter, "40-98 (percent)", ReadOverlap},
    {"--window", nullptr, "W", Cleaning, 0, false, Filter, "{windows}", ReadWindow},
    {"--noise-db", nullptr, "DB", Cleaning, Print, false, Filter,
     "overall noise overestimation, -6.0 to +6.2 dB (0.2 dB steps)", ReadNoiseDb},
    {"--band", nullptr, "B=DB", Cleaning, Print, false, Filter,
     "overestimation of bark band B (1-{bands}), -4.0 to +4.2 dB; repeatable", ReadBand},
    {"--alpha", nullptr, "A", Cleaning, 0, false, Filter, "Ephraim-Malah smoothing, 0.1 to 0.999",
     ReadAlpha},
    {"--preset", nullptr, "NAME", Cleaning, Print, false, Filter,
     "speech | gentle | strong | hum | none (below)",
     [](const std::string& v, Invocation&, ParseNotes& notes) { notes.presetName = v; }},
    {"--reduce-max", nullptr, "DB", Cleaning, 0, false, Filter,
     "(clean) lower no frequency by more than DB, 0.5 to 60 dB, by\n"
     "mixing the input back under the filter's output; off: no limit",
     ReadReduceMax},
    {"--keep-noise", nullptr, nullptr, Cleaning, 0, false, Filter, "output what the rule removes",
     [](const std::string&, Invocation& inv, ParseNotes&) { inv.filter.keepNoise = true; }},
    {"--settings", nullptr, "FILE", Cleaning, Print, true, Filter,
     "load a settings record saved by --save-settings",
     [](const std::string& v, Invocation& inv, ParseNotes&) { inv.filter.settingsFile = v; }},
    {"--save-settings", nullptr, "FILE", Cleaning, 0, true, Filter,
     "save the settings in force as the filter's own record",
     [](const std::string& v, Invocation& inv, ParseNotes&) { inv.filter.saveSettingsFile = v; }},
    {"--noiseprint", nullptr, "FILE", Cleaning | Print, 0, true, Filter,
     "use (clean, print) or write (capture) this noise print file\n"
     "instead of the one beside the module",
     [](const std::string& v, Invocation& inv, ParseNotes&) { inv.noisePrintFile = v; }},
    {"--channels", nullptr, "split | interleaved", Cleaning, 0, false, Filter,
     "(default split; split keeps a print per channel\n"
     "beside the main one, FILE.ch1.EXT ...)",
     ReadChannels},
    {"--raw-input", nullptr, "R:C:F", Clean, 0, false, Filter,
     "(clean) the input is samples without a header: R Hz, C channels,\n"
     "format F: s8, u8, s16, s24, s32, f32, f64 (le or be after it;\n"
     "default little-endian), such as 48000:2:s16",
     ReadRawInput},
    {"--output-dir", "-d", "DIR", Clean, 0, true, Filter,
     "(clean) write every input into DIR under its own name",
     [](const std::string& v, Invocation& inv, ParseNotes&) { inv.outputDir = v; }},
    {"--jobs", "-j", "N", Clean, 0, false, Filter,
     "files cleaned at once with -d (default: one per core)", ReadJobs},
    {"--start", nullptr, "T", Capture, 0, false, Filter,
     "capture passage's start (default: the file's); T in seconds\n"
     "or [h:]mm:ss[.fff]",
     [](const std::string& v, Invocation& inv, ParseNotes&) {
         // Readers are not told which option they serve, so the name for the error message is
         // passed here.
         inv.start = ReadTime("--start", v, inv);
     }},
    {"--end", nullptr, "T", Capture, 0, false, Filter,
     "capture passage's end (default: the file's end)",
     [](const std::string& v, Invocation& inv, ParseNotes&) {
         // Neither time is compared with the other here: the two options may come in either order,
         // or one alone, so such a check has to wait until both have been read.
         inv.end = ReadTime("--end", v, inv);
     }},
    {"--auto", nullptr, nullptr, Capture, 0, false, Filter,
     "take the print from the quietest, steadiest stretches of the\n"
     "input (the pauses), searched within --start and --end if given",
     [](const std::string&, Invocation& inv, ParseNotes&) { inv.autoPrint = true; }},
    {"--auto-print", nullptr, nullptr, Clean, 0, false, Filter,
     "(clean) first take a print as capture --auto does, then clean\n"
     "with it; kept in --noiseprint FILE if given, else for this run only",
     [](const std::string&, Invocation& inv, ParseNotes&) { inv.autoPrint = true; }},
    {"--rate", nullptr, "HZ", Print, 0, false, Filter,
     "print: show frequencies at this sample rate", ReadRate},
    {"--plot", nullptr, "FILE.png", Clean | Print, 0, true, Filter,
     "print: draw the print's spectrum and bands; clean: draw the\n"
     "input's and output's spectrograms (channel 1) and the level\n"
     "removed per band (not with -d)",
     ReadPlot},
    {"--type", nullptr, "T", Clean, 0, false, Output,
     "the output's container: wav, flac, aiff, ogg, opus, mp3, au, caf,\n"
     "w64, rf64 (default: from the output's name; wav for '-')",
     [](const std::string& v, Invocation& inv, ParseNotes&) { inv.outputType = v; }},
    {"--bits", nullptr, "16|24|32", Clean, 0, false, Output,
     "integer samples of this width in the output", ReadBits},
    {"--float", nullptr, nullptr, Clean, 0, false, Output,
     "32-bit float samples in the output\n"
     "(default: the input's sample format where the container holds\n"
     "it; 16-bit for a compressed input)",
     [](const std::string&, Invocation& inv, ParseNotes&) { inv.outputFloat = true; }},
    {"--no-clobber", "-n", nullptr, Clean, 0, false, Output,
     "keep an output that exists: its input is left for another run",
     [](const std::string&, Invocation& inv, ParseNotes&) { inv.noClobber = true; }},
    {"--in-place", nullptr, nullptr, Clean, 0, false, Output,
     "the output may be the input, which is replaced when done",
     [](const std::string&, Invocation& inv, ParseNotes&) { inv.inPlace = true; }},
    {"--strict", nullptr, nullptr, Cleaning, 0, false, Output,
     "(clean, capture) an input that ends before its header's length\n"
     "is an error (status 2, no output) instead of a warning (status 3)",
     [](const std::string&, Invocation& inv, ParseNotes&) { inv.strict = true; }},
    // The version reports the module it would load.
    {"--module", nullptr, "PATH", LoadsModule | Takes(Command::Version), 0, true, Global,
     "the filter module to load (default: $ZIRIDO_MODULE, else\n"
     "voruziR4 in the install's lib directory, else beside the program)",
     [](const std::string& v, Invocation& inv, ParseNotes&) { inv.module = v; }},
    {"--quiet", "-q", nullptr, Every, 0, false, Global,
     "no progress and no summary (warnings and errors are shown)",
     [](const std::string&, Invocation& inv, ParseNotes&) { inv.quiet = true; }},
    {"--progress", nullptr, nullptr, Every, 0, false, Global,
     "progress even when standard error is not a terminal",
     [](const std::string&, Invocation& inv, ParseNotes&) { inv.progress = true; }},
    // Answered before the command is looked at (ParseCommandLine).
    {"--help", "-h", nullptr, Every, 0, false, Global, "this text", Ignore},
    {"--version", nullptr, nullptr, Every, 0, false, Global, "the version", Ignore},
};

// The name column of the usage text: "  -j, --jobs N" padded to this width.
constexpr size_t NameColumn = 20;

}  // namespace

// The span views a table with static storage, so it stays valid for the whole run.
std::span<const OptionSpec> OptionTable() { return Table; }

// Only whole names match: abbreviations are not found, and "--frame=2048" is not either unless the
// caller has split it at the '='. The first match is returned, so a name or alias must occur once
// in the table.
const OptionSpec* FindOption(std::string_view name) {
    for (const OptionSpec& o : Table)
        if (name == o.name || (o.alias && name == o.alias)) return &o;
    return nullptr;
}

// Rows appear in table order, so moving a row in the table moves its help as well.
std::string OptionUsage(OptionGroup group) {
    std::string text;
    for (const OptionSpec& o : Table) {
        if (o.group != group) continue;
        std::string line = "  ";
        if (o.alias) line += std::string(o.alias) + ", ";
        line += o.name;
        if (o.value) line += std::string(" ") + o.value;
        // At least two blanks part the name from the help. "  --rule R" is 10 characters long and
        // gets 10 blanks to reach column 20; a name part of 19 or more gets just two, and its help
        // starts further right.
        line += line.size() + 1 < NameColumn ? std::string(NameColumn - line.size(), ' ') : "  ";
        // The facts that have a home of their own are filled in from it.
        std::string filled = o.help;
        // Each placeholder is replaced once per row, so a help text that used the same one twice
        // would keep the second as written.
        for (const auto& [key, value] :
             {std::pair<std::string, std::string>{"{windows}", WindowNames(" | ", " | ")},
              {"{bands}", std::to_string(BarkBandCount)}})
            if (const size_t at = filled.find(key); at != std::string::npos)
                filled.replace(at, key.size(), value);
        // A view into filled, which must therefore stay unchanged until the loop below is done.
        const std::string_view help = filled;
        size_t at = 0;
        for (;;) {
            const size_t end = help.find('\n', at);
            // With no newline left, a length of npos takes the rest of the text.
            line += help.substr(at, end == std::string_view::npos ? end : end - at);
            text += line + "\n";
            // Leaving only after the line has been added means that help without a newline still
            // gives its one line.
            if (end == std::string_view::npos) break;
            at = end + 1;
            line = std::string(NameColumn, ' ');
        }
    }
    return text;
}
