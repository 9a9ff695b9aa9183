// The restoration filter in a small graph: a test source that sends on the caller's
// thread, the filter, and a sink (the recording test sink or the counting one).
// Header only: the filter comes from the identity's library that the user links.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filtergraph.h"
#include "host/vidivo.h"
#include "mmreg.h"
#include "test_graph.h"

struct StreamConfig {
    bool floatFormat = false;
    int32_t frameSize = 2048;
    int8_t overlap = 75;
    int8_t rule = 0;
    bool keepOnlyNoise = false;
    bool capture = false;
    float noiseOverestimation = 1.0f;
};

template <class Sink>
class FilterRig {
public:
    explicit FilterRig(const StreamConfig& config, LONG sourceBufferSize = 1 << 20) {
        CFilterGraph::Create(&graph);
        const CMediaType type = config.floatFormat ? MakeAudioType(WAVE_FORMAT_IEEE_FLOAT, 32)
                                                   : MakeAudioType(WAVE_FORMAT_PCM, 16);
        source = CTestSource::Create(type, sourceBufferSize, 2);
        sink = Sink::Create();
        HRESULT hr = S_OK;
        filter = static_cast<CRestorationFilter*>(CRestorationFilter::CreateInstance(nullptr, &hr));
        filter->AddRef();
        // A print file that happens to lie beside the executable must not steer the tests.
        filter->ResetNoisePrint();
        filter->SetFrameSize(config.frameSize);
        filter->SetOverlap(config.overlap);
        filter->SetRule(config.rule);
        filter->SetKeepOnlyNoise(config.keepOnlyNoise);
        filter->SetCaptureNoisePrint(config.capture);
        filter->SetNoiseOverestimation(config.noiseOverestimation);
        graph->AddFilter(source, u"source");
        graph->AddFilter(filter, u"filter");
        graph->AddFilter(sink, u"sink");
        connected =
            SUCCEEDED(graph->ConnectDirect(source->OutputPin(), filter->GetPin(0), nullptr)) &&
            SUCCEEDED(graph->ConnectDirect(filter->GetPin(1), sink->InputPin(), nullptr));
    }
    ~FilterRig() {
        Stop();
        graph->Release();
        filter->Release();
        source->Release();
        sink->Release();
    }
    FilterRig(const FilterRig&) = delete;
    FilterRig& operator=(const FilterRig&) = delete;

    HRESULT Start() { return graph->Pause(); }
    // A capture that ends with an empty print writes no file beside the executable.
    HRESULT Stop() {
        uint8_t capture = 0;
        filter->GetCaptureNoisePrint(&capture);
        if (capture) filter->ResetNoisePrint();
        return graph->Stop();
    }
    HRESULT Send(const std::vector<BYTE>& bytes) {
        TestSample s;
        s.bytes = bytes;
        return source->Send(s);
    }
    HRESULT Send(const TestSample& s) { return source->Send(s); }
    HRESULT EndOfStream() { return source->SendEndOfStream(); }

    CFilterGraph* graph = nullptr;
    CTestSource* source = nullptr;
    CRestorationFilter* filter = nullptr;
    Sink* sink = nullptr;
    bool connected = false;
};

// Byte images of value sequences, and back.
template <class T>
std::vector<BYTE> ToBytes(const std::vector<T>& values) {
    std::vector<BYTE> bytes(values.size() * sizeof(T));
    if (!bytes.empty()) std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

template <class T>
std::vector<T> FromBytes(const std::vector<BYTE>& bytes, size_t offset = 0,
                         size_t length = SIZE_MAX) {
    length = std::min(length, bytes.size() - std::min(offset, bytes.size()));
    std::vector<T> values(length / sizeof(T));
    if (!values.empty())
        std::memcpy(values.data(), bytes.data() + offset, values.size() * sizeof(T));
    return values;
}

// A reproducible test signal in full-scale units: three tones and some noise, peak
// `amplitude`.
inline std::vector<float> TestSignal(size_t count, float amplitude = 0.6f, uint32_t seed = 1) {
    std::vector<float> v(count);
    uint32_t state = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const float noise =
            static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / (1 << 23);
        const float t = static_cast<float>(i);
        v[i] = amplitude * (0.4f * std::sin(0.0123f * t) + 0.25f * std::sin(0.31f * t + 1.0f) +
                            0.15f * std::sin(1.7f * t) + 0.2f * noise);
    }
    return v;
}

inline std::vector<int16_t> ToPcm16(const std::vector<float>& v) {
    std::vector<int16_t> out(v.size());
    for (size_t i = 0; i < v.size(); ++i)
        out[i] = static_cast<int16_t>(std::lround(v[i] * 32767.0f));
    return out;
}
