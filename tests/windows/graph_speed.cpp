// The Windows side of bench/windows_speed.sh: the filter's processor time per second of
// audio in a real graph (File Source, WAVE Parser, the filter, Sample Grabber, Null
// Renderer, no clock). The time is taken on the streaming thread around each call into the
// filter's input pin, so neither the parser's reading nor the renderer's per-sample work
// is counted (the graph without the filter delivers eight times as many samples
// downstream, so subtracting it would not be fair). Medians over the runs.
//
//   graph_speed MODULE.dll FILE.wav RULE RUNS
//
// Prints the filter's CPU seconds per audio second, the whole streaming thread's, and the
// bytes per sample that the parser delivers.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "graph_support.h"

using namespace graph;

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The input pin's Receive and ReceiveMultiple, timed. The pin is the module's own object:
// its interface table is swapped for the duration of the measurement.
using ReceiveFn = HRESULT(STDMETHODCALLTYPE*)(IMemInputPin*, IMediaSample*);
using ReceiveMultipleFn = HRESULT(STDMETHODCALLTYPE*)(IMemInputPin*, IMediaSample**, long, long*);
ReceiveFn g_receive = nullptr;
ReceiveMultipleFn g_receiveMultiple = nullptr;
std::atomic<long long> g_insideNs{0};
std::atomic<long long> g_calls{0};

HRESULT STDMETHODCALLTYPE TimedReceive(IMemInputPin* pin, IMediaSample* sample) {
    const long long start = ThreadCpuNs();
    const HRESULT hr = g_receive(pin, sample);
    g_insideNs += ThreadCpuNs() - start;
    ++g_calls;
    return hr;
}

HRESULT STDMETHODCALLTYPE TimedReceiveMultiple(IMemInputPin* pin, IMediaSample** samples,
                                               long count, long* done) {
    const long long start = ThreadCpuNs();
    const HRESULT hr = g_receiveMultiple(pin, samples, count, done);
    g_insideNs += ThreadCpuNs() - start;
    ++g_calls;
    return hr;
}

// Slots 6 and 7 of IMemInputPin: after IUnknown's three, GetAllocator, NotifyAllocator
// and GetAllocatorRequirements.
bool SwapSlots(IMemInputPin* pin, void* receive, void* receiveMultiple, void** oldReceive,
               void** oldMultiple) {
    void** table = *reinterpret_cast<void***>(pin);
    DWORD old = 0;
    if (!VirtualProtect(table + 6, 2 * sizeof(void*), PAGE_READWRITE, &old)) return false;
    if (oldReceive) *oldReceive = table[6];
    if (oldMultiple) *oldMultiple = table[7];
    table[6] = receive;
    table[7] = receiveMultiple;
    VirtualProtect(table + 6, 2 * sizeof(void*), old, &old);
    return true;
}

// What one reading of the thread clock adds to the time between two readings.
double ClockCostNs() {
    constexpr int N = 20000;
    const long long start = ThreadCpuNs();
    for (int i = 0; i < N; ++i) ThreadCpuNs();
    return static_cast<double>(ThreadCpuNs() - start) / N;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    graph::ReportCrashes();
    if (argc != 5) {
        std::fprintf(stderr, "usage: graph_speed MODULE.dll FILE.wav RULE RUNS\n");
        return 2;
    }
    ComScope com;
    const BuildIdentity* identity = IdentityOfModule(argv[1]);
    WavData wav;
    if (!com.Ok() || !identity || !ReadWav(argv[2], &wav)) {
        std::fprintf(stderr, "graph_speed: no COM, unknown module or unreadable file\n");
        return 2;
    }
    const double seconds =
        static_cast<double>(wav.data.size()) / (wav.format.blockAlign * wav.format.rate);
    const int rule = std::wcstol(argv[3], nullptr, 10);
    const int runs = std::max(1, static_cast<int>(std::wcstol(argv[4], nullptr, 10)));

    Ref<IBaseFilter> filter;
    Ref<IRestorationSettings> settings;
    HRESULT hr = CreateRegisteredFilter(identity->filterClsid, filter.Out());
    if (SUCCEEDED(hr))
        hr =
            filter->QueryInterface(identity->settingsIid, reinterpret_cast<void**>(settings.Out()));
    if (SUCCEEDED(hr)) hr = settings->SetRule(static_cast<int8_t>(rule));
    AudioGraph graph;
    if (SUCCEEDED(hr)) hr = graph.Build(argv[2], filter.Get());
    Ref<IEnumPins> pins;
    Ref<IPin> input;
    Ref<IMemInputPin> memInput;
    if (SUCCEEDED(hr)) hr = filter->EnumPins(pins.Out());
    if (SUCCEEDED(hr)) hr = pins->Next(1, input.Out(), nullptr) == S_OK ? S_OK : E_FAIL;
    if (SUCCEEDED(hr))
        hr = input->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(memInput.Out()));
    void *oldReceive = nullptr, *oldMultiple = nullptr;
    if (SUCCEEDED(hr) &&
        !SwapSlots(memInput.Get(), reinterpret_cast<void*>(&TimedReceive),
                   reinterpret_cast<void*>(&TimedReceiveMultiple), &oldReceive, &oldMultiple))
        hr = E_FAIL;
    if (FAILED(hr)) {
        std::fprintf(stderr, "graph_speed: set-up failed (%s)\n", HrText(hr).c_str());
        return 1;
    }
    g_receive = reinterpret_cast<ReceiveFn>(oldReceive);
    g_receiveMultiple = reinterpret_cast<ReceiveMultipleFn>(oldMultiple);
    const double clockCost = ClockCostNs();

    std::vector<double> filterTimes, threadTimes;
    size_t sampleBytes = 0;
    for (int run = 0; run < runs; ++run) {
        g_insideNs = 0;
        g_calls = 0;
        if (FAILED(hr = graph.Play(600000, nullptr)) || graph.BytesGrabbed() != wav.data.size()) {
            std::fprintf(stderr, "graph_speed: run failed (%s)\n", HrText(hr).c_str());
            hr = E_FAIL;
            break;
        }
        // Each timed call holds one clock reading's cost beyond the work itself.
        const double inside = static_cast<double>(g_insideNs) - clockCost * double(g_calls);
        filterTimes.push_back(std::max(0.0, inside) * 1e-9);
        threadTimes.push_back(graph.StreamingThreadSeconds());
        const size_t calls = static_cast<size_t>(std::max<long long>(1, g_calls));
        sampleBytes = (wav.data.size() + calls - 1) / calls;  // the last one is shorter
        if (std::getenv("ZR_SPEED_DETAIL"))
            std::fprintf(stderr, "run %d: filter %.6f s, streaming thread %.6f s, %lld calls\n",
                         run, filterTimes.back(), threadTimes.back(),
                         static_cast<long long>(g_calls));
    }
    SwapSlots(memInput.Get(), oldReceive, oldMultiple, nullptr, nullptr);
    if (FAILED(hr)) return 1;
    std::printf("%.6f %.6f %zu\n", Median(filterTimes) / seconds, Median(threadTimes) / seconds,
                sampleBytes);
    return 0;
}
