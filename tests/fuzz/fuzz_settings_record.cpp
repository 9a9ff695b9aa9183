// The settings record from any bytes: the field reader, then the filter's Load through
// IPersistStream on a memory stream, whole and cut off part-way. Whatever the bytes, a
// field read is one that writes back the same, and after any load the filter saves a
// record of the fixed size that it loads back, and still runs a stream that delivers
// every byte it was given (checked for the whole input).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fault_stream.h"
#include "filtergraph.h"
#include "fuzz_check.h"
#include "host/vidivo.h"
#include "mmreg.h"
#include "pstream.h"
#include "test_graph.h"

namespace {

constexpr size_t RecordBytes = 33 * kPersistIntBytes;

// Every field that ReadInt takes from the bytes writes back as a field it reads the same.
void CheckFields(const std::vector<BYTE>& bytes) {
    IStream* stream = CreateFaultStream(bytes, FaultPlan{});
    for (int n = 0; n < 64; ++n) {
        HRESULT hr = S_OK;
        const int value = ReadInt(stream, hr);
        if (FAILED(hr)) {
            FUZZ_CHECK(value == 0);
            break;
        }
        IStream* copy = CreateFaultStream({}, FaultPlan{});
        FUZZ_CHECK(WriteInt(copy, value) == S_OK);
        const std::vector<BYTE> written = StreamBytes(copy);
        FUZZ_CHECK(written.size() == kPersistIntBytes);
        IStream* back = CreateFaultStream(written, FaultPlan{});
        HRESULT hr2 = E_FAIL;
        FUZZ_CHECK(ReadInt(back, hr2) == value && hr2 == S_OK);
        back->Release();
        copy->Release();
    }
    stream->Release();
}

// The record's fields as numbers.
std::vector<int> Fields(const std::vector<BYTE>& record) {
    IStream* stream = CreateFaultStream(record, FaultPlan{});
    std::vector<int> fields;
    for (;;) {
        HRESULT hr = S_OK;
        const int value = ReadInt(stream, hr);
        if (FAILED(hr)) break;
        fields.push_back(value);
    }
    stream->Release();
    return fields;
}

// A record the filter saved, loaded and saved again, holds the same numbers. Thousandths
// from 8192000 on are no longer all held exactly by a float: there, the same to within a
// float's precision.
bool SameRecord(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    const std::vector<int> x = Fields(a), y = Fields(b);
    if (x.size() != 33 || y.size() != 33) return false;
    for (size_t i = 0; i < x.size(); ++i) {
        const double d = std::fabs(double(x[i]) - double(y[i]));
        if (std::fabs(double(x[i])) < 8192000.0 ? d != 0 : d > 1e-6 * std::fabs(double(x[i])))
            return false;
    }
    return true;
}

std::vector<BYTE> Saved(IPersistStream* persist) {
    IStream* stream = CreateFaultStream({}, FaultPlan{});
    FUZZ_CHECK(persist->Save(stream, TRUE) == S_OK);
    std::vector<BYTE> bytes = StreamBytes(stream);
    stream->Release();
    return bytes;
}

// The filter between a source and a sink with the settings it holds: a stream of one
// sample delivers that sample's bytes.
void CheckStreams(CRestorationFilter* filter) {
    CFilterGraph* graph = nullptr;
    FUZZ_CHECK(SUCCEEDED(CFilterGraph::Create(&graph)));
    CTestSource* source = CTestSource::Create(MakeAudioType(WAVE_FORMAT_PCM, 16), 8192, 2);
    CTestSink* sink = CTestSink::Create();
    graph->AddFilter(source, u"source");
    graph->AddFilter(filter, u"filter");
    graph->AddFilter(sink, u"sink");
    FUZZ_CHECK(graph->ConnectDirect(source->OutputPin(), filter->GetPin(0), nullptr) == S_OK);
    FUZZ_CHECK(graph->ConnectDirect(filter->GetPin(1), sink->InputPin(), nullptr) == S_OK);
    FUZZ_CHECK(SUCCEEDED(graph->Pause()));
    TestSample sample;
    sample.bytes.assign(8192, 0x11);
    FUZZ_CHECK(source->Send(sample) == S_OK);
    FUZZ_CHECK(source->SendEndOfStream() == S_OK);
    FUZZ_CHECK(sink->AllBytes().size() == sample.bytes.size());
    graph->Stop();
    graph->RemoveFilter(sink);
    graph->RemoveFilter(filter);
    graph->RemoveFilter(source);
    sink->Release();
    source->Release();
    graph->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DetachFromModuleFiles();
    const std::vector<BYTE> bytes(data, data + size);
    CheckFields(bytes);

    // The whole input, then the input cut short at a point it names itself, through a
    // stream whose reads fail there or simply end.
    const ULONGLONG cut = size ? (data[0] * 7u) % (size + 1) : 0;
    const FaultPlan plans[] = {FaultPlan{}, FaultPlan{cut, STG_E_READFAULT}, FaultPlan{cut, S_OK}};
    for (const FaultPlan& plan : plans) {
        const bool whole = &plan == &plans[0];
        HRESULT hr = S_OK;
        CUnknown* unknown = CRestorationFilter::CreateInstance(nullptr, &hr);
        FUZZ_CHECK(unknown && SUCCEEDED(hr));
        unknown->NonDelegatingAddRef();
        auto* filter = static_cast<CRestorationFilter*>(unknown);
        IPersistStream* persist = nullptr;
        FUZZ_CHECK(filter->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist)) ==
                   S_OK);

        IStream* stream = CreateFaultStream(bytes, plan);
        persist->Load(stream);
        stream->Release();

        const std::vector<BYTE> record = Saved(persist);
        FUZZ_CHECK(record.size() == RecordBytes);
        IStream* again = CreateFaultStream(record, FaultPlan{});
        FUZZ_CHECK(persist->Load(again) == S_OK);
        again->Release();
        FUZZ_CHECK(SameRecord(Saved(persist), record));
        // A stream costs far more than a load: run one for the whole input only.
        if (whole) CheckStreams(filter);

        persist->Release();
        filter->Release();
    }
    return 0;
}
