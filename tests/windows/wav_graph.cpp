/*
 * Writes a repeatable noise WAV file and plays it through a given filter in a DirectShow graph,
 * measuring the power that comes out. The graph is a straight chain built by hand, and a callback
 * on the grabber adds up the output while the graph streams. Those totals are copied to the result
 * only after the graph has stopped. Setup steps go through the check macros, so a failed one is
 * counted and ends the run early with an empty result.
 */
#include "wav_graph.h"

#include <cmath>
#include <cstdio>

#include <control.h>
#include <evcode.h>
#include <qedit.h>
#include <uuids.h>

#include "win_check.h"

namespace {

// Classes of the system's filters that the headers at hand do not name.
constexpr CLSID ClsidWaveParser = {
    0xD51BD5A1, 0x7548, 0x11CF, {0xA5, 0x20, 0x00, 0x80, 0xC7, 0x7E, 0xF5, 0x8A}};
constexpr CLSID ClsidSampleGrabber = {
    0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
constexpr CLSID ClsidNullRenderer = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

// Appends the low `bytes` bytes of v, lowest first, as WAV headers need: 44100 (0xAC44) in 4 bytes
// becomes 44 AC 00 00.
void PutLe(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Sums the squares of the 16-bit values of every sample that passes; runs on the graph's
// streaming thread, read after the graph has stopped.
class EnergyMeter : public ISampleGrabberCB {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == __uuidof(ISampleGrabberCB)) {
            *ppv = static_cast<ISampleGrabberCB*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack of the run, longer than the graph.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    // The counts are constants because nothing here is freed by reference: a Release by the
    // grabber must not delete a stack object.
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Returns S_OK even when a buffer can't be read, so that measuring does not disturb the
    // stream; such a buffer adds nothing to the totals.
    STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)) || !data) return S_OK;
        // The length in use, not the buffer's capacity, in whole 16-bit values: 5 bytes give 2.
        const long n = sample->GetActualDataLength() / 2;
        const auto* values = reinterpret_cast<const int16_t*>(data);
        for (long i = 0; i < n; ++i) {
            // Full scale becomes 1.0, so 16384 is 0.5 and adds 0.25.
            const double v = values[i] / 32768.0;
            energy += v * v;
        }
        count += n;
        return S_OK;
    }
    STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return S_OK; }

    double energy = 0.0;
    long long count = 0;
};

// Finds the first pin of the wanted direction, connected or not. The reference from Next passes to
// the caller, while pins that don't match are released here. On failure *pin is null.
HRESULT Pin(IBaseFilter* filter, PIN_DIRECTION wanted, IPin** pin) {
    *pin = nullptr;
    ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.Out());
    if (FAILED(hr)) return hr;
    IPin* p = nullptr;
    while (pins->Next(1, &p, nullptr) == S_OK) {
        PIN_DIRECTION dir;
        if (SUCCEEDED(p->QueryDirection(&dir)) && dir == wanted) {
            *pin = p;
            return S_OK;
        }
        p->Release();
    }
    return E_FAIL;  // no pin of that direction
}

bool Connect(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to, const char* what) {
    ComPtr<IPin> out, in;
    if (!CHECK_HR(Pin(from, PINDIR_OUTPUT, out.Out()))) return false;
    if (!CHECK_HR(Pin(to, PINDIR_INPUT, in.Out()))) return false;
    // ConnectDirect puts no other filters in between, so the chain stays exactly as built; the
    // null type leaves the format to the two pins.
    HRESULT hr = graph->ConnectDirect(out.p, in.p, nullptr);
    return CHECK(SUCCEEDED(hr), "connecting %s: 0x%08lx", what, static_cast<unsigned long>(hr));
}

// On success both the graph and f hold a reference to the new filter.
bool AddNew(IGraphBuilder* graph, REFCLSID clsid, const wchar_t* name, ComPtr<IBaseFilter>& f) {
    if (!CHECK_HR(
            CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, f.OutVoid())))
        return false;
    return CHECK_HR(graph->AddFilter(f.p, name));
}

}  // namespace

std::vector<int16_t> WriteNoiseWav(const wchar_t* path, int frames, int amplitude) {
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    uint32_t state = 12345;
    for (auto& s : samples) {
        // Sum of four uniform values: close enough to Gaussian hiss.
        int sum = 0;
        for (int k = 0; k < 4; ++k) {
            // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. The upper 16
            // bits are used because the low bits of such a generator repeat after short periods.
            state = state * 1664525u + 1013904223u;
            sum += static_cast<int>(state >> 16) - 32768;
        }
        // The sum lies within ±131072, so the result stays within ±amplitude: a sum of 65536 at
        // amplitude 8000 gives 4000. The product needs 64 bits for large amplitudes, and amplitude
        // must not exceed 32767 to fit the sample.
        s = static_cast<int16_t>(static_cast<long long>(sum) * amplitude / (4 * 32768));
    }
    const uint32_t rate = 44100, bytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> file;
    file.insert(file.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte header: 4 for WAVE, 24 for the fmt chunk and 8 for
    // the data header make 36. With 1000 frames the field holds 2036.
    PutLe(file, 36 + bytes, 4);
    file.insert(file.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(file, 16, 4);
    PutLe(file, 1, 2);  // PCM
    PutLe(file, 1, 2);  // mono
    PutLe(file, rate, 4);
    PutLe(file, rate * 2, 4);  // bytes per second
    PutLe(file, 2, 2);         // block alignment
    PutLe(file, 16, 2);
    file.insert(file.end(), {'d', 'a', 't', 'a'});
    PutLe(file, bytes, 4);
    const auto* raw = reinterpret_cast<const uint8_t*>(samples.data());
    file.insert(file.end(), raw, raw + bytes);
    FILE* f = _wfopen(path, L"wb");
    if (!CHECK(f, "cannot write %s", Narrow(path).c_str())) return samples;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    return samples;
}

// Uses the same scale as the meter, so input and output power compare directly; an empty vector
// gives 0.
double MeanSquare(const std::vector<int16_t>& samples) {
    double sum = 0.0;
    for (int16_t s : samples) sum += (s / 32768.0) * (s / 32768.0);
    return samples.empty() ? 0.0 : sum / static_cast<double>(samples.size());
}

GraphRun RunWavThroughFilter(const wchar_t* wavPath, IBaseFilter* filter) {
    GraphRun run;
    // Declared before the graph because locals are destroyed in reverse order, and the grabber may
    // hold a pointer to it until the graph is gone.
    EnergyMeter meter;
    ComPtr<IGraphBuilder> graph;
    if (!CHECK_HR(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGraphBuilder, graph.OutVoid())))
        return run;
    ComPtr<IBaseFilter> source, parser, grabber, renderer;
    if (!AddNew(graph.p, CLSID_AsyncReader, L"File Source", source)) return run;
    ComPtr<IFileSourceFilter> file;
    if (!CHECK_HR(source->QueryInterface(IID_IFileSourceFilter, file.OutVoid())) ||
        !CHECK_HR(file->Load(wavPath, nullptr)))
        return run;
    if (!AddNew(graph.p, ClsidWaveParser, L"WAVE Parser", parser)) return run;
    if (!CHECK_HR(graph->AddFilter(filter, L"Restoration"))) return run;
    if (!AddNew(graph.p, ClsidSampleGrabber, L"Sample Grabber", grabber)) return run;
    ComPtr<ISampleGrabber> grab;
    // Mode 0 selects SampleCB; mode 1 would call BufferCB, which measures nothing.
    if (!CHECK_HR(grabber->QueryInterface(__uuidof(ISampleGrabber), grab.OutVoid())) ||
        !CHECK_HR(grab->SetCallback(&meter, 0)))
        return run;
    if (!AddNew(graph.p, ClsidNullRenderer, L"Null Renderer", renderer)) return run;

    // The order matters: the WAVE parser offers its output pin only once its input is connected.
    if (!Connect(graph.p, source.p, parser.p, "source to parser") ||
        !Connect(graph.p, parser.p, filter, "parser to filter") ||
        !Connect(graph.p, filter, grabber.p, "filter to grabber") ||
        !Connect(graph.p, grabber.p, renderer.p, "grabber to renderer"))
        return run;

    ComPtr<IMediaControl> control;
    ComPtr<IMediaEvent> events;
    if (!CHECK_HR(graph->QueryInterface(IID_IMediaControl, control.OutVoid())) ||
        !CHECK_HR(graph->QueryInterface(IID_IMediaEvent, events.OutVoid())))
        return run;
    if (CHECK_HR(control->Run())) {
        long code = 0;
        // Waits at most 60 seconds. Both tests are needed, since a timeout fails the call, while a
        // stream aborted by an error returns S_OK with another event code.
        HRESULT hr = events->WaitForCompletion(60000, &code);
        run.completed = CHECK(hr == S_OK && code == EC_COMPLETE,
                              "the graph did not complete: 0x%08lx, event %ld",
                              static_cast<unsigned long>(hr), code);
    }
    // Stopping comes before the totals are read, as the streaming thread updates them without a
    // lock.
    CHECK_HR(control->Stop());
    // The filter leaves the graph so that its owner may reuse it.
    graph->RemoveFilter(filter);
    grab->SetCallback(nullptr, 0);
    // Filled in even when the run did not complete, so partial totals are possible and `completed`
    // tells them apart.
    run.values = meter.count;
    run.energy = meter.energy;
    return run;
}
