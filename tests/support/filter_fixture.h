// What the filter-level tests share: a filter created through its class-factory entry in
// a module home of its own, the filter in a graph between a test source and sink, and the
// settings record in its persisted form.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "counting_sink.h"
#include "fault_stream.h"
#include "filtergraph.h"
#include "host/vidivo.h"
#include "mmreg.h"
#include "module_home.h"
#include "test_graph.h"
#include "test_signals.h"

// Every filter-level test runs with the filter's module copied into a temporary
// directory, so the filter reads and writes its noise print there and never beside the
// built module (ZR_FILTER_MODULE names that module for each test program).
class FilterTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.Loaded()); }
    ModuleHome home{ZR_FILTER_MODULE};
};

// A new filter with one reference, as the class factory creates it.
inline ComRef<CRestorationFilter> NewFilter() {
    HRESULT hr = S_OK;
    CUnknown* unk = CRestorationFilter::CreateInstance(nullptr, &hr);
    if (!unk || FAILED(hr)) return {};
    unk->NonDelegatingAddRef();
    return ComRef<CRestorationFilter>(static_cast<CRestorationFilter*>(unk));
}

// A noise print file as a capture writes it: header line, bin count, one value a line.
inline std::string NoisePrintText(const std::vector<float>& values) {
    std::string text = std::string(NoisePrintHeader) + "\n" + std::to_string(values.size()) + "\n";
    for (float v : values) text += std::to_string(v) + "\n";
    return text;
}

// The settings a streaming test starts from, set before the pins connect.
struct StreamConfig {
    bool floatFormat = false;  // 32-bit float, else 16-bit PCM, mono at 44100 Hz
    int32_t frameSize = 2048;
    int8_t overlap = 75;
    int8_t rule = 0;
    bool keepOnlyNoise = false;
    bool capture = false;
    float noiseOverestimation = 1.0f;
};

// source -> filter -> sink in a graph; the filter lives in the directory of the module
// home that is current when it is made. The source sends on the caller's thread (or its
// own); the sink records what arrives (CTestSink) or only counts it (CCountingSink).
template <class Sink = CTestSink>
class FilterInGraph {
public:
    // Not connected yet: the test connects, or first checks what happens unconnected.
    explicit FilterInGraph(const CMediaType& type, LONG sourceBuffer = 65536) {
        CFilterGraph::Create(graph.out());
        source = ComRef<CTestSource>(CTestSource::Create(type, sourceBuffer, 2));
        filter = NewFilter();
        sink = ComRef<Sink>(Sink::Create());
        graph->AddFilter(source.get(), u"source");
        graph->AddFilter(filter.get(), u"filter");
        graph->AddFilter(sink.get(), u"sink");
    }
    // With the settings applied and the pins connected (`connected` tells); the source's
    // buffers take any sample a streaming test sends.
    explicit FilterInGraph(const StreamConfig& config, LONG sourceBuffer = 1 << 20)
        : FilterInGraph(config.floatFormat ? MakeAudioType(WAVE_FORMAT_IEEE_FLOAT, 32)
                                           : MakeAudioType(WAVE_FORMAT_PCM, 16),
                        sourceBuffer) {
        // Each streaming case starts from an empty print, whatever an earlier case in the
        // same home captured.
        filter->ResetNoisePrint();
        filter->SetFrameSize(config.frameSize);
        filter->SetOverlap(config.overlap);
        filter->SetRule(config.rule);
        filter->SetKeepOnlyNoise(config.keepOnlyNoise);
        filter->SetCaptureNoisePrint(config.capture);
        filter->SetNoiseOverestimation(config.noiseOverestimation);
        connected = SUCCEEDED(Connect());
    }
    ~FilterInGraph() {
        if (graph) graph->Stop();
    }
    FilterInGraph(const FilterInGraph&) = delete;
    FilterInGraph& operator=(const FilterInGraph&) = delete;

    HRESULT Connect() {
        HRESULT hr = graph->ConnectDirect(source->OutputPin(), filter->GetPin(0), nullptr);
        if (FAILED(hr)) return hr;
        return graph->ConnectDirect(filter->GetPin(1), sink->InputPin(), nullptr);
    }
    IRestorationSettings* Settings() const { return filter.get(); }

    // Paused is enough for the source to send on the caller's thread.
    HRESULT Start() { return graph->Pause(); }
    HRESULT Stop() { return graph->Stop(); }
    HRESULT Send(const std::vector<BYTE>& bytes) {
        TestSample s;
        s.bytes = bytes;
        return source->Send(s);
    }
    HRESULT Send(const TestSample& s) { return source->Send(s); }
    HRESULT EndOfStream() { return source->SendEndOfStream(); }

    ComRef<CFilterGraph> graph;
    ComRef<CTestSource> source;
    ComRef<CRestorationFilter> filter;
    ComRef<Sink> sink;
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

// Consecutive samples of `perSample` values each; a shorter remainder is dropped.
template <class T>
std::vector<TestSample> SamplesOf(const std::vector<T>& values, size_t perSample) {
    std::vector<TestSample> samples;
    for (size_t at = 0; at + perSample <= values.size(); at += perSample) {
        TestSample s;
        s.bytes.resize(perSample * sizeof(T));
        std::memcpy(s.bytes.data(), values.data() + at, s.bytes.size());
        samples.push_back(std::move(s));
    }
    return samples;
}

// `count` samples of uniform 16-bit noise, `bytes` bytes each.
inline std::vector<TestSample> PcmNoise(int count, size_t bytes, int amplitude, uint32_t seed) {
    return SamplesOf(UniformPcm16(size_t(count) * (bytes / 2), amplitude, seed), bytes / 2);
}

// One persisted field: the value as "%011d " in UTF-16.
inline std::u16string RecordField(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%011d ", value);
    return std::u16string(text, text + 12);
}

// The whole record: version 0, then the 32 content fields.
inline std::vector<BYTE> RecordBytes(const std::vector<int>& content) {
    std::u16string text = RecordField(0);
    for (int v : content) text += RecordField(v);
    return Utf16Bytes(text);
}

// The content fields of a default filter.
inline std::vector<int> DefaultContent() {
    std::vector<int> fields = {3, 2048, 2, 512, 4, 1000, 980};
    fields.resize(32, 1000);
    return fields;
}

// Saves the filter; the record's fields as numbers (version first), empty on failure.
inline std::vector<int> SavedFields(IPersistStream* persist, BOOL clearDirty = FALSE) {
    IStream* stream = CreateFaultStream({}, FaultPlan{});
    std::vector<int> fields;
    if (stream && SUCCEEDED(persist->Save(stream, clearDirty))) {
        const std::vector<BYTE> bytes = StreamBytes(stream);
        for (size_t at = 0; at + kPersistIntBytes <= bytes.size(); at += kPersistIntBytes) {
            std::string digits;
            for (size_t i = 0; i < 11; ++i) digits.push_back(static_cast<char>(bytes[at + 2 * i]));
            fields.push_back(std::stoi(digits));
        }
    }
    if (stream) stream->Release();
    return fields;
}

// Loads a record given as bytes.
inline HRESULT LoadBytes(IPersistStream* persist, const std::vector<BYTE>& bytes,
                         const FaultPlan& plan = FaultPlan{}) {
    IStream* stream = CreateFaultStream(bytes, plan);
    if (!stream) return E_OUTOFMEMORY;
    const HRESULT hr = persist->Load(stream);
    stream->Release();
    return hr;
}
