// Streams WAV files through a registered module's filter in a real filter graph and
// compares what reaches the renderer with the output of the Linux build for the same
// input, noise print and settings.
//
//   graph_stream_test MODULE.dll CASES [OUTPUTS [USER-FOLDER]]
//
// CASES holds one case a line: `rule input.wav expected.wav [stop]`. The expected file is
// the Linux build's output as a WAV of the input's format. A case passes when the output
// has the input's exact length and every value lies within one step of a 16-bit sample, or
// within 1e-4 of the expected peak for float (-80 dB; also in the stream's first frame). With
// `stop`, the graph is first stopped in mid-stream, then run to the end twice, and both
// runs must pass. With OUTPUTS, a directory, each case's output is also written there as
// case-N.raw, for a comparison between processes; USER-FOLDER stands for the user's local
// application data (where the module keeps its measured FFT plans).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "graph_support.h"

using namespace graph;

namespace {

struct Case {
    int rule = 0;
    std::wstring input, expected;
    bool stop = false;
};

// Both builds measure their FFT plans, and a measured plan may take another algorithm from
// run to run, with other rounding; a rule that smooths from frame to frame carries that
// rounding on (rule 3, Ephraim-Malah, on float stereo differed by 2.4e-5 of the peak in
// one run of ten, by under 1e-6 in the others). Float is held to 1e-4 of the peak (-80 dB), far
// below any fault in the filter itself; the first frame, normalised by window sums that start near
// zero, likewise. 16-bit output is held to one step everywhere.
constexpr size_t EdgeValues = 2048;

struct Comparison {
    bool sameLength = false;
    // In 16-bit steps, or relative to the expected peak for float.
    double largest = 0;      // after the first frame
    double largestEdge = 0;  // within it
    bool Pass(bool isFloat) const {
        if (!sameLength) return false;
        if (!isFloat) return largest <= 1.0 && largestEdge <= 1.0;
        return largest <= 1e-4 && largestEdge <= 1e-4;
    }
};

Comparison Compare(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                   bool isFloat) {
    Comparison c;
    c.sameLength = got.size() == want.size();
    const size_t n = std::min(got.size(), want.size());
    auto note = [&c](size_t i, double d) {
        double& worst = i < EdgeValues ? c.largestEdge : c.largest;
        // A NaN counts as the largest difference there is.
        worst = std::max(worst, std::isnan(d) ? INFINITY : d);
    };
    if (isFloat) {
        std::vector<float> a(n / 4), b(n / 4);
        std::memcpy(a.data(), got.data(), a.size() * 4);
        std::memcpy(b.data(), want.data(), b.size() * 4);
        double peak = 0;
        for (float v : b) peak = std::max(peak, std::fabs(double(v)));
        for (size_t i = 0; i < a.size(); ++i)
            note(i, std::fabs(double(a[i]) - double(b[i])) / std::max(peak, 1e-30));
    } else {
        std::vector<int16_t> a(n / 2), b(n / 2);
        std::memcpy(a.data(), got.data(), a.size() * 2);
        std::memcpy(b.data(), want.data(), b.size() * 2);
        for (size_t i = 0; i < a.size(); ++i) note(i, std::fabs(double(a[i]) - double(b[i])));
    }
    return c;
}

std::string Describe(const StreamFormat& f) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %lu Hz", f.bits == 32 ? "float" : "16-bit",
                  f.channels == 1 ? "mono" : "stereo", static_cast<unsigned long>(f.rate));
    return text;
}

// Per rule and format: the largest difference after the first frame and within it.
using Largest = std::map<std::pair<int, std::string>, std::pair<double, double>>;

bool ReadCases(const std::wstring& path, std::vector<Case>* cases) {
    std::ifstream in(Narrow(path));
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        Case c;
        std::string input, expected, flag;
        if (!(words >> c.rule >> input >> expected)) continue;
        c.input = Widen(input);
        c.expected = Widen(expected);
        c.stop = (words >> flag) && flag == "stop";
        cases->push_back(c);
    }
    return !cases->empty();
}

// One full run: reports and returns whether it passed.
bool CheckRun(AudioGraph& graph, const Case& c, const WavData& want, const char* label,
              Largest* largest, const std::wstring& keep) {
    std::vector<uint8_t> got;
    const HRESULT hr = graph.Play(60000, &got);
    if (!keep.empty() && !WriteFileBytes(keep, got)) {
        std::printf("FAIL cannot write %s\n", Narrow(keep).c_str());
        return false;
    }
    const bool isFloat = graph.Format().bits == 32;
    const Comparison cmp = Compare(got, want.data, isFloat);
    const std::string format = Describe(graph.Format());
    auto& worst = (*largest)[{c.rule, isFloat ? "float" : "16-bit"}];
    worst.first = std::max(worst.first, cmp.largest);
    worst.second = std::max(worst.second, cmp.largestEdge);
    const bool ok = SUCCEEDED(hr) && cmp.Pass(isFloat);
    std::printf(
        "%-4s rule %2d  %-22s %-10s %8zu bytes (want %zu)  largest diff %.3g, first "
        "frame %.3g%s\n",
        ok ? "ok" : "FAIL", c.rule, format.c_str(), label, got.size(), want.data.size(),
        cmp.largest, cmp.largestEdge, isFloat ? " of peak" : " LSB");
    if (FAILED(hr)) std::printf("     run failed: %s\n", HrText(hr).c_str());
    if (!ok) {
        // Kept beside the expected output for a look with any audio tool.
        const std::wstring kept = c.expected + L".got.wav";
        if (WriteWav(kept, want.format, got))
            std::printf("     output kept as %s\n", Narrow(kept).c_str());
    }
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    graph::ReportCrashes();
    if (argc < 3 || argc > 5) {
        std::fprintf(stderr, "usage: graph_stream_test MODULE.dll CASES [OUTPUTS [USER-FOLDER]]\n");
        return 2;
    }
    if (argc == 5) SetEnvironmentVariableW(L"LOCALAPPDATA", argv[4]);
    ComScope com;
    const BuildIdentity* identity = IdentityOfModule(argv[1]);
    std::vector<Case> cases;
    if (!com.Ok() || !identity || !ReadCases(argv[2], &cases)) {
        std::fprintf(stderr, "graph_stream_test: no COM, unknown module or no cases\n");
        return 2;
    }

    int failures = 0;
    Largest largest;
    int index = 0;
    for (const Case& c : cases) {
        const int number = index++;
        const std::wstring keep =
            argc >= 4 ? std::wstring(argv[3]) + L"\\case-" + std::to_wstring(number) + L".raw"
                      : std::wstring();
        WavData input, want;
        if (!ReadWav(c.input, &input) || !ReadWav(c.expected, &want)) {
            std::printf("FAIL cannot read %s or %s\n", Narrow(c.input).c_str(),
                        Narrow(c.expected).c_str());
            ++failures;
            continue;
        }
        Ref<IBaseFilter> filter;
        Ref<IRestorationSettings> settings;
        HRESULT hr = CreateRegisteredFilter(identity->filterClsid, filter.Out());
        if (SUCCEEDED(hr))
            hr = filter->QueryInterface(identity->settingsIid,
                                        reinterpret_cast<void**>(settings.Out()));
        if (SUCCEEDED(hr)) hr = settings->SetRule(static_cast<int8_t>(c.rule));
        uint8_t present = 0;
        int32_t printFrame = 0;
        if (SUCCEEDED(hr)) hr = settings->GetNoisePrintInfo(&present, &printFrame);
        if (SUCCEEDED(hr) && !present) hr = E_FAIL;  // the print beside the module was not read
        AudioGraph graph;
        if (SUCCEEDED(hr)) hr = graph.Build(c.input, filter.Get());
        if (FAILED(hr)) {
            std::printf("FAIL rule %2d  %s: set-up failed (%s)\n", c.rule, Narrow(c.input).c_str(),
                        HrText(hr).c_str());
            ++failures;
            continue;
        }
        if (input.data.size() != want.data.size()) {
            std::printf("FAIL %s: the expected output is not as long as the input\n",
                        Narrow(c.expected).c_str());
            ++failures;
            continue;
        }
        if (c.stop) {
            hr = graph.PlayAndStopEarly(want.data.size() / 3, 60000);
            if (hr != S_OK) {
                std::printf("FAIL rule %2d: could not stop in mid-stream (%s)\n", c.rule,
                            HrText(hr).c_str());
                ++failures;
            }
            failures += !CheckRun(graph, c, want, "after stop", &largest, std::wstring());
            failures += !CheckRun(graph, c, want, "again", &largest, keep);
        } else {
            failures += !CheckRun(graph, c, want, "", &largest, keep);
        }
        if (number == 0)
            std::printf("the first stream's IMediaControl::Run took %.1f ms\n",
                        graph.LastRunSeconds() * 1e3);
    }

    std::printf("\nlargest difference per rule and format (after the first frame, within it):\n");
    for (const auto& [key, value] : largest)
        std::printf("  rule %2d  %-6s  %.3g, %.3g%s\n", key.first, key.second.c_str(), value.first,
                    value.second, key.second == "float" ? " of peak" : " LSB");
    std::printf("%s: %d failure(s)\n", failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
}
