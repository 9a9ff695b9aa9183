// A filter created from a module and set through its interfaces: preset, record, options.
#include "graph/filter_control.h"

#include "common/cli_error.h"
#include "control/slider_scale.h"
#include "objidl.h"
#include "persist.h"
#include "common/presets.h"
#include "files/whole_file.h"
#include "print/noise_print.h"

namespace {

struct StreamRef {
    IStream* p = nullptr;
    ~StreamRef() {
        if (p) p->Release();
    }
};

}  // namespace

RestorationFilter::RestorationFilter(FilterModule& module) {
    m_unknown = module.CreateFilter();
    HRESULT hr = m_unknown->QueryInterface(module.Identity().settingsIid,
                                           reinterpret_cast<void**>(&m_settings));
    if (FAILED(hr) || !m_settings) {
        m_unknown->Release();
        ProcessingError("the filter has no settings interface (" + HResultText(hr) + ")");
    }
    hr = m_unknown->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&m_persist));
    if (FAILED(hr) || !m_persist) {
        m_settings->Release();
        m_unknown->Release();
        ProcessingError("the filter cannot save its settings (" + HResultText(hr) + ")");
    }
}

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

void RestorationFilter::Check(HRESULT hr, const char* what) {
    if (FAILED(hr))
        ProcessingError(std::string("the filter refused ") + what + " (" + HResultText(hr) + ")");
}

void RestorationFilter::Apply(const FilterOptions& o) {
    // The preset first, so that a settings record and then the options take its place.
    if (o.preset) SetValues(PresetOptions(*o.preset));
    if (!o.settingsFile.empty())
        LoadSettings(ReadWholeFile(o.settingsFile, SettingsReadLimit, "settings record"),
                     o.settingsFile);
    SetValues(o);
}

void RestorationFilter::SetValues(const FilterOptions& o) {
    IRestorationSettings* s = m_settings;
    if (o.rule) Check(s->SetRule(static_cast<int8_t>(*o.rule)), "the rule");
    if (o.window) Check(s->SetWindowType(static_cast<int8_t>(*o.window)), "the window");
    // As the page does: a new frame size is always followed by the overlap in force.
    if (o.frameSize || o.overlap) {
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
    if (o.keepNoise) Check(s->SetKeepOnlyNoise(1), "keep only noise");
}

void RestorationFilter::LoadSettings(const std::string& record, const std::string& name) {
    StreamRef stream;
    if (FAILED(CreateStreamOnMemory(record.data(), record.size(), &stream.p)))
        ProcessingError("out of memory");
    HRESULT hr = m_persist->Load(stream.p);
    if (FAILED(hr))
        ProcessingError("'" + name + "' is not a settings record saved by --save-settings (" +
                        HResultText(hr) + ")");
    // A restore stores the overestimations as settings only; setting them again brings
    // the scaled noise print up to date, as moving the page's sliders would.
    float factor = 1.0f;
    if (SUCCEEDED(m_settings->GetNoiseOverestimation(&factor)))
        Check(m_settings->SetNoiseOverestimation(factor), "the noise overestimation");
    for (int band = 1; band <= BarkBandCount; ++band)
        if (SUCCEEDED(m_settings->GetBandOverestimation(band, &factor)))
            Check(m_settings->SetBandOverestimation(static_cast<int8_t>(band), factor),
                  "a band overestimation");
}

std::string RestorationFilter::SaveSettings() {
    StreamRef stream;
    if (FAILED(CreateStreamOnMemory(nullptr, 0, &stream.p))) ProcessingError("out of memory");
    HRESULT hr = m_persist->Save(stream.p, TRUE);
    if (FAILED(hr))
        ProcessingError("the filter could not save its settings (" + HResultText(hr) + ")");
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    stream.p->Seek(zero, STREAM_SEEK_END, &end);
    stream.p->Seek(zero, STREAM_SEEK_SET, nullptr);
    std::string bytes(static_cast<size_t>(end.QuadPart), '\0');
    ULONG read = 0;
    if (!bytes.empty() &&
        (FAILED(stream.p->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read)) ||
         read != bytes.size()))
        ProcessingError("the filter's settings record could not be read back");
    return bytes;
}

bool RestorationFilter::NoisePrintPresent(int32_t* frameSize) {
    uint8_t present = 0;
    int32_t size = 0;
    if (FAILED(m_settings->GetNoisePrintInfo(&present, &size))) return false;
    if (frameSize) *frameSize = size;
    return present != 0;
}
