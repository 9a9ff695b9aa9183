/*
 * Builds a small stream for the benchmarks: synthetic audio goes into a source filter, through the
 * restoration filter and into a counting sink. FilterPath creates and connects the three filters
 * and pauses the graph, and Send then pushes one sample through on the caller's thread. The sink
 * pin adds to an atomic counter owned by the sink filter, which Delivered reads back. Ok() must be
 * true before Send or Delivered is used, because a constructor that stops early leaves pointers
 * null.
 */
#include "bench_support.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "filtergraph.h"
#include "host/vidivo.h"
#include "mmreg.h"
#include "streams.h"

// The seed is fixed, so every call with the same count gives the same samples and runs can be
// compared.
std::vector<int16_t> BenchAudio(std::size_t count) {
    constexpr float Amplitude = 0.6f;
    std::vector<int16_t> out(count);
    uint32_t state = 2654435761u + 12345u;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        // The shift leaves 24 bits, 0 to 2^24 - 1. Subtracting 2^23 and dividing by it maps them
        // to [-1, 1).
        const float noise =
            static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / (1 << 23);
        const float t = static_cast<float>(i);
        // The four weights add up to 1, so v stays within 0.6 and the scaled value within about
        // 19660, which fits int16_t without clipping.
        const float v =
            Amplitude * (0.4f * std::sin(0.0123f * t) + 0.25f * std::sin(0.31f * t + 1.0f) +
                         0.15f * std::sin(1.7f * t) + 0.2f * noise);
        out[i] = static_cast<int16_t>(std::lround(v * 32767.0f));
    }
    return out;
}

namespace {

// The derived fields must agree with each other: 1 channel of 16 bits makes a 2-byte block, and
// 44100 blocks a second make 88200 bytes.
CMediaType Pcm16Mono() {
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = 1;
    wfx.nSamplesPerSec = 44100;
    wfx.wBitsPerSample = 16;
    wfx.nBlockAlign = 2;
    wfx.nAvgBytesPerSec = 44100 * 2;
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
    mt.SetSampleSize(wfx.nBlockAlign);
    return mt;
}

}  // namespace

// The source: one type, two buffers large enough for any sample the benchmarks send.
class CBenchSourcePin : public CBaseOutputPin {
public:
    CBenchSourcePin(CBaseFilter* pFilter, CCritSec* pLock, const CMediaType& type)
        : CBaseOutputPin("Bench source pin", pFilter, pLock, nullptr, u"Out"), m_type(type) {}
    // Only an exact match is accepted, so the connection cannot settle on another format than the
    // one BenchAudio's samples are meant for.
    HRESULT CheckMediaType(const CMediaType* pmt) override {
        return *pmt == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    HRESULT GetMediaType(int iPosition, CMediaType* pmt) override {
        if (iPosition < 0) return E_INVALIDARG;
        if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
        return pmt->Set(m_type);
    }
    // The allocator may grant something other than what was asked for, so the actual figures are
    // checked too. 1 << 20 bytes hold 524288 16-bit samples, nearly 12 seconds at 44100 Hz.
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override {
        pRequest->cBuffers = 2;
        pRequest->cbBuffer = 1 << 20;
        ALLOCATOR_PROPERTIES actual{};
        const HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
        if (FAILED(hr)) return hr;
        return actual.cBuffers < 2 || actual.cbBuffer < (1 << 20) ? E_FAIL : S_OK;
    }

private:
    CMediaType m_type;
};

class CBenchSource : public CBaseFilter {
public:
    CBenchSource()
        : CBaseFilter("Bench source", nullptr, &m_lock, GUID_NULL),
          m_pin(this, &m_lock, Pcm16Mono()) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    IPin* OutputPin() { return &m_pin; }

    // Runs the whole downstream chain before it returns. A zero length is allowed and delivers an
    // empty sample, without touching data.
    HRESULT Send(const BYTE* data, LONG length) {
        IMediaSample* sample = nullptr;
        HRESULT hr = m_pin.GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
        if (FAILED(hr)) return hr;
        BYTE* p = nullptr;
        // The length is set before the copy, so that a length the sample refuses ends in an error
        // and nothing is written to the buffer.
        hr = sample->SetActualDataLength(length);
        if (SUCCEEDED(hr)) hr = sample->GetPointer(&p);
        if (SUCCEEDED(hr)) {
            if (length) std::memcpy(p, data, static_cast<size_t>(length));
            hr = m_pin.Deliver(sample);
        }
        // Reached on success and failure alike once a sample was obtained. Without it the two
        // buffers would soon be used up and GetDeliveryBuffer would have none left to hand out.
        sample->Release();
        return hr;
    }

private:
    CCritSec m_lock;
    CBenchSourcePin m_pin;
};

// The sink: accepts every type and counts what arrives.
class CBenchSinkPin : public CBaseInputPin {
public:
    CBenchSinkPin(CBaseFilter* pFilter, CCritSec* pLock, std::atomic<long long>* count)
        : CBaseInputPin("Bench sink pin", pFilter, pLock, nullptr, u"In"), m_count(count) {}
    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    // Only samples the base class accepts with S_OK are counted. Any other result, success codes
    // such as S_FALSE included, goes back to the caller uncounted.
    STDMETHODIMP Receive(IMediaSample* pSample) override {
        const HRESULT hr = CBaseInputPin::Receive(pSample);
        if (hr != S_OK) return hr;
        ++*m_count;
        return S_OK;
    }

private:
    std::atomic<long long>* m_count;
};

class CBenchSink : public CBaseFilter {
public:
    CBenchSink()
        : CBaseFilter("Bench sink", nullptr, &m_lock, GUID_NULL),
          m_pin(this, &m_lock, &m_samples) {}
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    IPin* InputPin() { return &m_pin; }
    long long Samples() const { return m_samples; }

private:
    CCritSec m_lock;
    // Declared before m_pin, which is given its address, so the counter is built first and
    // destroyed last.
    std::atomic<long long> m_samples{0};
    CBenchSinkPin m_pin;
};

// Each early return leaves m_ok false and the members not yet reached null, which the destructor
// allows for.
FilterPath::FilterPath() {
    if (FAILED(CFilterGraph::Create(&m_graph)) || !m_graph) return;
    m_source = new CBenchSource();
    // New filters start with a reference count of zero. This reference belongs to FilterPath and
    // keeps the object alive independently of the graph.
    m_source->AddRef();
    m_sink = new CBenchSink();
    m_sink->AddRef();
    HRESULT hr = S_OK;
    CUnknown* unknown = CRestorationFilter::CreateInstance(nullptr, &hr);
    if (!unknown || FAILED(hr)) return;
    m_filter = static_cast<CRestorationFilter*>(unknown);
    m_filter->AddRef();
    // A print file that happens to lie beside the program must not steer the figures.
    m_filter->ResetNoisePrint();
    m_filter->SetFrameSize(2048);
    m_filter->SetOverlap(75);
    m_filter->SetRule(0);
    // The chain stops at the first failure. Filters join the graph before their pins are
    // connected, and Pause comes last because it readies the connected pins' allocators for Send.
    m_ok = SUCCEEDED(m_graph->AddFilter(m_source, u"source")) &&
           SUCCEEDED(m_graph->AddFilter(m_filter, u"filter")) &&
           SUCCEEDED(m_graph->AddFilter(m_sink, u"sink")) &&
           SUCCEEDED(m_graph->ConnectDirect(m_source->OutputPin(), m_filter->GetPin(0), nullptr)) &&
           SUCCEEDED(m_graph->ConnectDirect(m_filter->GetPin(1), m_sink->InputPin(), nullptr)) &&
           SUCCEEDED(m_graph->Pause());
}

FilterPath::~FilterPath() {
    if (m_graph) {
        // Streaming stops before anything is released. The references held here keep the filters
        // alive while the graph lets go of them.
        m_graph->Stop();
        m_graph->Release();
    }
    if (m_filter) m_filter->Release();
    if (m_source) m_source->Release();
    if (m_sink) m_sink->Release();
}

HRESULT FilterPath::Send(const BYTE* data, LONG length) { return m_source->Send(data, length); }

long long FilterPath::Delivered() const { return m_sink->Samples(); }
