// A filter created from a module and set through its interfaces: preset, record, options.
#include "graph/filter_control.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "common/cli_error.h"
#include "common/format_value.h"
#include "control/slider_scale.h"
#include "objidl.h"
#include "persist.h"
#include "common/presets.h"
#include "files/whole_file.h"
#include "print/noise_print.h"
#include "rules/rule_table.h"
#include "signal/window_tables.h"

namespace {

// Drives one filter through its settings interface and its persistence interface. Values arrive in
// layers, each written over the one before: a preset, a saved record, then the single options. A
// record is loaded by the filter itself, read back and checked value by value, and its
// overestimations are then set once more. Records travel through in-memory streams, whose
// reference the guard here drops on each way out, a thrown error included.
struct StreamRef {
    IStream* p = nullptr;
    ~StreamRef() {
        if (p) p->Release();
    }
};

}  // namespace

// A constructor that throws never gets its destructor run, so each failure below first releases by
// hand the interfaces obtained so far.
RestorationFilter::RestorationFilter(FilterModule& module) {
    m_unknown = module.CreateFilter();
    HRESULT hr = m_unknown->QueryInterface(module.Identity().settingsIid,
                                           reinterpret_cast<void**>(&m_settings));
    if (FAILED(hr) || !m_settings) {
        m_unknown->Release();
        ProcessingError("the filter has no settings interface: " + FailureReason(hr));
    }
    hr = m_unknown->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&m_persist));
    if (FAILED(hr) || !m_persist) {
        m_settings->Release();
        m_unknown->Release();
        ProcessingError("the filter cannot save its settings: " + FailureReason(hr));
    }
}

// The references change hands without an AddRef. The source must be left with null pointers, or
// its destructor would release them a second time.
RestorationFilter::RestorationFilter(RestorationFilter&& other) noexcept
    : m_unknown(other.m_unknown), m_settings(other.m_settings), m_persist(other.m_persist) {
    other.m_unknown = nullptr;
    other.m_settings = nullptr;
    other.m_persist = nullptr;
}

RestorationFilter::~RestorationFilter() {
    if (m_persist) m_persist->Release();
    if (m_settings) m_settings->Release();
    if (m_unknown) m_unknown->Release();
}

// Only failure codes stop the program; other success codes, such as S_FALSE, pass like S_OK.
void RestorationFilter::Check(HRESULT hr, const char* what) {
    if (FAILED(hr))
        ProcessingError(std::string("the filter refused ") + what + ": " + FailureReason(hr));
}

void RestorationFilter::Apply(const FilterOptions& o) {
    // The preset first, so that a settings record and then the options take its place.
    if (o.preset) SetValues(PresetOptions(*o.preset));
    if (!o.settingsFile.empty())
        LoadSettings(ReadWholeFile(o.settingsFile, SettingsReadLimit, "settings record"),
                     o.settingsFile);
    // SetValues looks at neither the preset nor the file name, so the options can be passed whole.
    SetValues(o);
}

// A value that was not given sends no call, so the filter keeps what it has. The first refusal
// ends the sequence, with the earlier values already set.
void RestorationFilter::SetValues(const FilterOptions& o) {
    IRestorationSettings* s = m_settings;
    if (o.rule) Check(s->SetRule(static_cast<int8_t>(*o.rule)), "the rule");
    if (o.window) Check(s->SetWindowType(static_cast<int8_t>(*o.window)), "the window");
    // As the page does: a new frame size is always followed by the overlap in force.
    if (o.frameSize || o.overlap) {
        // The overlap has to be read before the frame size is set. With 75 in force and only a new
        // frame size given, the calls are: read 75, set the size, set 75 again. With an overlap of
        // 50 given as well, the last call sets 50 instead. An overlap given alone skips the frame
        // size call.
        int8_t overlap = 0;
        Check(s->GetOverlap(&overlap), "the overlap");
        if (o.overlap) overlap = static_cast<int8_t>(*o.overlap);
        if (o.frameSize) Check(s->SetFrameSize(*o.frameSize), "the frame size");
        Check(s->SetOverlap(overlap), "the overlap");
    }
    if (o.noisePosition)
        Check(s->SetNoiseOverestimation(NoiseFactorFromPosition(*o.noisePosition)),
              "the noise overestimation");
    for (auto [band, position] : o.bandPositions)
        Check(s->SetBandOverestimation(static_cast<int8_t>(band), BandFactorFromPosition(position)),
              "a band overestimation");
    if (o.alphaPosition) Check(s->SetEmsrAlpha(AlphaFromPosition(*o.alphaPosition)), "the alpha");
    // This can only switch the setting on; without the option, whatever the filter holds stays.
    if (o.keepNoise) Check(s->SetKeepOnlyNoise(1), "keep only noise");
}

// The filter takes in the record first and is checked through its getters afterwards. After a
// refusal it therefore still holds the refused values, and the error must end its use.
void RestorationFilter::LoadSettings(const std::string& record, const std::string& name) {
    StreamRef stream;
    if (FAILED(CreateStreamOnMemory(record.data(), record.size(), &stream.p)))
        ProcessingError("out of memory");
    HRESULT hr = m_persist->Load(stream.p);
    // The filter's own code for a bad format means the record was readable but held unusable
    // values; other failures are put down to a damaged or foreign file.
    if (FAILED(hr))
        ProcessingError("'" + name + "' is not a settings record saved by --save-settings: " +
                        (hr == VFW_E_INVALID_FILE_FORMAT
                             ? "it holds a frame size, overlap or factor no stream can use"
                             : "it is cut short or not a record"));
    // Must come before the values are set again below, so that one out of range is not sent back
    // through the setters.
    CheckRecordValues(name);
    // A restore stores the overestimations as settings only; setting them again brings
    // the scaled noise print up to date, as moving the page's sliders would.
    float factor = 1.0f;
    if (SUCCEEDED(m_settings->GetNoiseOverestimation(&factor)))
        Check(m_settings->SetNoiseOverestimation(factor), "the noise overestimation");
    // Bands are numbered from 1, and the last one is included.
    for (int band = 1; band <= BarkBandCount; ++band)
        if (SUCCEEDED(m_settings->GetBandOverestimation(band, &factor)))
            Check(m_settings->SetBandOverestimation(static_cast<int8_t>(band), factor),
                  "a band overestimation");
}

// A record is checked as the options are: a value no option could set is refused, so
// that a hand-edited record cannot run the filter where the page and the options never go.
void RestorationFilter::CheckRecordValues(const std::string& name) {
    // Ends the check at the first value out of range, so an error names one value even if several
    // are wrong.
    auto refuse = [&](const std::string& what, const std::string& range) {
        ProcessingError("'" + name + "' holds " + what + ", outside " + range +
                        "; save a record again with --save-settings");
    };
    int8_t rule = 0, window = 0, overlap = 0;
    int32_t frameSize = 0;
    float noise = 0, alpha = 0;
    Check(m_settings->GetRule(&rule), "the rule");
    Check(m_settings->GetWindowType(&window), "the window");
    Check(m_settings->GetFrameSize(&frameSize), "the frame size");
    Check(m_settings->GetOverlap(&overlap), "the overlap");
    Check(m_settings->GetNoiseOverestimation(&noise), "the noise overestimation");
    Check(m_settings->GetEmsrAlpha(&alpha), "the alpha");
    if (rule < 0 || rule >= RuleCount)
        refuse("rule " + std::to_string(rule), "the rules 0-" + std::to_string(RuleCount - 1));
    if (!WindowTypeOf(window)) refuse("window " + std::to_string(window), "the known windows");
    // The size must be one of the listed ones; lying between two of them is not enough.
    if (std::find(std::begin(FrameSizes), std::end(FrameSizes), frameSize) == std::end(FrameSizes))
        refuse("frame size " + std::to_string(frameSize), "the frame sizes of --frame");
    if (overlap < OverlapSlider.min || overlap > OverlapSlider.max)
        refuse("overlap " + std::to_string(overlap) + " %", "40 to 98 %");
    // The record keeps thousandths, truncated: half a step of the option's scale is allowed.
    const double halfStep = DbPerPosition / 2;
    // Levels are compared in decibels, with the half step allowed at both ends. A factor without a
    // finite level, such as a NaN, is refused before the limits count.
    auto levelFits = [&](float factor, double lo, double hi) {
        const double db = FactorToDb(factor);
        return std::isfinite(db) && db >= lo - halfStep && db <= hi + halfStep;
    };
    if (!levelFits(noise, NoiseDbMin, NoiseDbMax))
        refuse("a noise overestimation of " + FormatValue("%+.1f", FactorToDb(noise)) + " dB",
               "-6.0 to +6.2 dB (the range of --noise-db)");
    // The loop stops at the first band that does not fit, so the lowest such band is the one
    // named.
    for (int band = 1; band <= BarkBandCount; ++band) {
        float factor = 1.0f;
        Check(m_settings->GetBandOverestimation(band, &factor), "a band overestimation");
        if (!levelFits(factor, BandDbMin, BandDbMax))
            refuse("band " + std::to_string(band) + " at " +
                       FormatValue("%+.1f", FactorToDb(factor)) + " dB",
                   "-4.0 to +4.2 dB (the range of --band)");
    }
    // Half a thousandth is allowed at each end: 0.9994 passes and 1.0 does not. The condition is
    // written as a negated "inside", because a NaN fails both comparisons and is so refused too.
    if (!(alpha >= AlphaMin - 0.0005 && alpha <= AlphaMax + 0.0005))
        refuse("alpha " + FormatValue("%g", alpha), "0.1 to 0.999 (the range of --alpha)");
}

std::string RestorationFilter::SaveSettings() {
    StreamRef stream;
    if (FAILED(CreateStreamOnMemory(nullptr, 0, &stream.p))) ProcessingError("out of memory");
    // TRUE asks the filter to clear its changed flag once the record is saved.
    HRESULT hr = m_persist->Save(stream.p, TRUE);
    if (FAILED(hr)) ProcessingError("the filter could not save its settings: " + FailureReason(hr));
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    // Seeking to the end yields the record's length. The second seek is needed because the read
    // starts at the current position and would otherwise find nothing.
    stream.p->Seek(zero, STREAM_SEEK_END, &end);
    stream.p->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::string bytes(static_cast<size_t>(end.QuadPart), '\0');
    ULONG read = 0;
    // An empty record skips the read and is returned as an empty string. A read that succeeds but
    // delivers fewer bytes counts as a failure, so no partly filled record gets out.
    if (!bytes.empty() &&
        (FAILED(stream.p->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read)) ||
         read != bytes.size()))
        ProcessingError("the filter's settings record could not be read back");
    return bytes;
}

// False means either no print or a failed query, and after a failed query the caller's frame size
// is untouched. After a successful one it is written even when no print is present, so look at the
// result first.
bool RestorationFilter::NoisePrintPresent(int32_t* frameSize) {
    uint8_t present = 0;
    int32_t size = 0;
    if (FAILED(m_settings->GetNoisePrintInfo(&present, &size))) return false;
    if (frameSize) *frameSize = size;
    return present != 0;
}
