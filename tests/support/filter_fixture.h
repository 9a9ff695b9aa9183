// What the filter-level tests share: a filter created through its class-factory entry in
// a module home of its own, the filter in a graph between a test source and sink, and the
// settings record in its persisted form.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fault_stream.h"
#include "filtergraph.h"
#include "host/vidivo.h"
#include "module_home.h"
#include "test_graph.h"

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

// source -> filter -> sink in a graph; the filter lives in `home`'s directory.
struct FilterInGraph {
    explicit FilterInGraph(const CMediaType& type, LONG sourceBuffer = 65536) {
        CFilterGraph::Create(graph.out());
        source = ComRef<CTestSource>(CTestSource::Create(type, sourceBuffer, 2));
        filter = NewFilter();
        sink = ComRef<CTestSink>(CTestSink::Create());
        graph->AddFilter(source.get(), u"source");
        graph->AddFilter(filter.get(), u"filter");
        graph->AddFilter(sink.get(), u"sink");
    }
    HRESULT Connect() {
        HRESULT hr = graph->ConnectDirect(source->OutputPin(), filter->GetPin(0), nullptr);
        if (FAILED(hr)) return hr;
        return graph->ConnectDirect(filter->GetPin(1), sink->InputPin(), nullptr);
    }
    IRestorationSettings* Settings() const { return filter.get(); }

    ComRef<CFilterGraph> graph;
    ComRef<CTestSource> source;
    ComRef<CRestorationFilter> filter;
    ComRef<CTestSink> sink;
};

// Samples of uniform noise, 16-bit PCM, `count` samples of `bytes` bytes each.
inline std::vector<TestSample> PcmNoise(int count, size_t bytes, int amplitude, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> value(-amplitude, amplitude);
    std::vector<TestSample> samples(static_cast<size_t>(count));
    for (TestSample& s : samples) {
        s.bytes.resize(bytes);
        for (size_t i = 0; i + 1 < bytes; i += 2) {
            const auto v = static_cast<uint16_t>(static_cast<int16_t>(value(gen)));
            s.bytes[i] = static_cast<BYTE>(v & 0xff);
            s.bytes[i + 1] = static_cast<BYTE>(v >> 8);
        }
    }
    return samples;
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
