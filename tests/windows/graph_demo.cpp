// The demo through a registered module in real filter graphs: captures a noise print from
// the demo recording's lead-in, then cleans the recording with each rule given, leaving
// DIR\rule-<label>.wav and the elapsed seconds of each run in DIR\times.txt, for
// `zirido demo DIR score` to judge.
//
//   graph_demo MODULE.dll DIR RULE...
//
// DIR holds the recording that `zirido demo` writes (noisy.wav, lead-in.wav).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "graph_support.h"

using namespace graph;

namespace {

HRESULT NewFilter(const BuildIdentity& identity, Ref<IBaseFilter>* filter,
                  Ref<IRestorationSettings>* settings) {
    HRESULT hr = CreateRegisteredFilter(identity.filterClsid, filter->Out());
    if (SUCCEEDED(hr))
        hr = (*filter)->QueryInterface(identity.settingsIid,
                                       reinterpret_cast<void**>(settings->Out()));
    return hr;
}

double Seconds() {
    LARGE_INTEGER now, rate;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&rate);
    return static_cast<double>(now.QuadPart) / static_cast<double>(rate.QuadPart);
}

int Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "graph_demo: %s failed (%s)\n", what, HrText(hr).c_str());
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    graph::ReportCrashes();
    if (argc < 4) {
        std::fprintf(stderr, "usage: graph_demo MODULE.dll DIR RULE...\n");
        return 2;
    }
    ComScope com;
    const BuildIdentity* identity = IdentityOfModule(argv[1]);
    if (!com.Ok() || !identity) {
        std::fprintf(stderr, "graph_demo: no COM or unknown module\n");
        return 2;
    }
    const std::wstring dir = argv[2];

    // The print: a capture stream over the lead-in; the filter saves it beside its module
    // when the stream stops, and every filter made afterwards loads it.
    {
        Ref<IBaseFilter> filter;
        Ref<IRestorationSettings> settings;
        HRESULT hr = NewFilter(*identity, &filter, &settings);
        if (SUCCEEDED(hr)) hr = settings->SetCaptureNoisePrint(1);
        AudioGraph graph;
        if (SUCCEEDED(hr)) hr = graph.Build(dir + L"\\lead-in.wav", filter.Get());
        if (SUCCEEDED(hr)) hr = graph.Play(60000, nullptr);
        if (FAILED(hr)) return Fail("the capture", hr);
    }
    {
        Ref<IBaseFilter> filter;
        Ref<IRestorationSettings> settings;
        uint8_t present = 0;
        int32_t frameSize = 0;
        HRESULT hr = NewFilter(*identity, &filter, &settings);
        if (SUCCEEDED(hr)) hr = settings->GetNoisePrintInfo(&present, &frameSize);
        if (FAILED(hr) || !present) return Fail("reading the captured print back", hr);
        std::printf("noise print captured in a graph from lead-in.wav: frame size %d\n",
                    static_cast<int>(frameSize));
    }

    WavData noisy;
    if (!ReadWav(dir + L"\\noisy.wav", &noisy)) return Fail("reading noisy.wav", E_FAIL);
    FILE* times = _wfopen((dir + L"\\times.txt").c_str(), L"w");
    if (!times) return Fail("creating times.txt", E_FAIL);
    for (int i = 3; i < argc; ++i) {
        const int rule = std::wcstol(argv[i], nullptr, 10);
        Ref<IBaseFilter> filter;
        Ref<IRestorationSettings> settings;
        HRESULT hr = NewFilter(*identity, &filter, &settings);
        if (SUCCEEDED(hr)) hr = settings->SetRule(static_cast<int8_t>(rule));
        AudioGraph graph;
        if (SUCCEEDED(hr)) hr = graph.Build(dir + L"\\noisy.wav", filter.Get());
        std::vector<uint8_t> out;
        const double start = Seconds();
        if (SUCCEEDED(hr)) hr = graph.Play(60000, &out);
        const double elapsed = Seconds() - start;
        if (FAILED(hr)) return Fail("a cleaning run", hr);
        const wchar_t label =
            rule < 10 ? static_cast<wchar_t>(L'0' + rule) : static_cast<wchar_t>(L'A' + rule - 10);
        const std::wstring name = dir + L"\\rule-" + label + L".wav";
        if (!WriteWav(name, noisy.format, out)) return Fail("writing a result", E_FAIL);
        std::fprintf(times, "%d %.6f\n", rule, elapsed);
    }
    std::fclose(times);
    return 0;
}
