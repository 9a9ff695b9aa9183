// The filter's streaming path driven by a script: the input's first bytes choose a media
// type (rate, channels, bits, sample format, valid or not) and the settings, the rest
// is a list of operations (samples of any size with any flags, end of stream, stop,
// flush, a rule changed mid-stream). Every stream that ends with end of stream must
// deliver each byte it took exactly once; nothing may touch memory it does not own.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "filtergraph.h"
#include "fuzz_check.h"
#include "host/vidivo.h"
#include "mmreg.h"
#include "test_graph.h"

namespace {

// Reads the script, with zeros past its end.
class Script {
public:
    Script(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool AtEnd() const { return m_at >= m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    // Sample contents: the script's own bytes, from a point it names, over and over, so
    // that the fuzzer chooses values too (NaN and infinities among them).
    void Fill(std::vector<BYTE>& out, size_t from) const {
        for (size_t i = 0; i < out.size(); ++i) out[i] = m_size ? m_data[(from + i) % m_size] : 0;
    }
    size_t Position() const { return m_at; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

CMediaType TypeFrom(Script& s) {
    const uint8_t kind = s.Byte();
    const WORD channels = static_cast<WORD>(s.Byte() % 9);
    static const DWORD rates[] = {44100, 48000, 8000, 96000, 22050, 1, 0, 192000, 0xFFFFFFFF};
    const DWORD rate = rates[s.Byte() % std::size(rates)];
    struct Format {
        WORD tag, bits;
    };
    static const Format formats[] = {{WAVE_FORMAT_PCM, 16},        {WAVE_FORMAT_IEEE_FLOAT, 32},
                                     {WAVE_FORMAT_PCM, 8},         {WAVE_FORMAT_PCM, 24},
                                     {WAVE_FORMAT_PCM, 32},        {WAVE_FORMAT_IEEE_FLOAT, 64},
                                     {WAVE_FORMAT_EXTENSIBLE, 16}, {WAVE_FORMAT_IEEE_FLOAT, 16},
                                     {WAVE_FORMAT_PCM, 0},         {0x55, 16}};
    const Format f = formats[(kind & 0x0F) % std::size(formats)];
    CMediaType mt = MakeAudioType(f.tag, f.bits, channels, rate);
    switch (kind >> 4) {
        case 1: {  // a format block too short to hold the wave header
            BYTE head[8];
            std::memcpy(head, mt.Format(), sizeof head);
            mt.SetFormat(head, sizeof head);
            break;
        }
        case 2:  // no format block
            mt.ResetFormatBuffer();
            break;
        case 3:
            mt.SetFormatType(&FORMAT_None);
            break;
        case 4:  // a block alignment that does not match the values
            reinterpret_cast<WAVEFORMATEX*>(mt.Format())->nBlockAlign = 3;
            break;
        default:
            break;
    }
    return mt;
}

struct Rig {
    CFilterGraph* graph = nullptr;
    CTestSource* source = nullptr;
    CRestorationFilter* filter = nullptr;
    CTestSink* sink = nullptr;

    ~Rig() {
        if (graph) {
            graph->Stop();
            graph->RemoveFilter(sink);
            graph->RemoveFilter(filter);
            graph->RemoveFilter(source);
            graph->Release();
        }
        if (sink) sink->Release();
        if (filter) filter->Release();
        if (source) source->Release();
    }
};

constexpr LONG SourceBuffer = 1 << 16;
constexpr long long MaxBytes = 1 << 20;  // keeps one input's run short

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DetachFromModuleFiles();
    Script script(data, size);
    Rig rig;
    const CMediaType type = TypeFrom(script);
    FUZZ_CHECK(SUCCEEDED(CFilterGraph::Create(&rig.graph)));
    rig.source = CTestSource::Create(type, SourceBuffer, 2);
    HRESULT hr = S_OK;
    CUnknown* unknown = CRestorationFilter::CreateInstance(nullptr, &hr);
    FUZZ_CHECK(unknown && SUCCEEDED(hr));
    unknown->NonDelegatingAddRef();
    rig.filter = static_cast<CRestorationFilter*>(unknown);
    rig.sink = CTestSink::Create();

    // Settings: the filter refuses what it does not take, as from any caller.
    static const int32_t frameSizes[] = {2048,  256,  512, 1024, 4096, 8192, 128, 64,
                                         16384, 3000, 0,   -1,   32,   2,    1,   16};
    rig.filter->SetFrameSize(frameSizes[script.Byte() % std::size(frameSizes)]);
    rig.filter->SetOverlap(static_cast<int8_t>(script.Byte()));
    rig.filter->SetRule(static_cast<int8_t>(script.Byte() % 32));
    const uint8_t flags = script.Byte();
    rig.filter->SetCaptureNoisePrint(flags & 1);
    rig.filter->SetKeepOnlyNoise((flags >> 1) & 1);
    rig.filter->SetWindowType(static_cast<int8_t>((flags >> 4) & 3));
    if (flags & 4) rig.sink->OfferAllocator(1 + (flags >> 6), LONG(script.Byte()) << 11, true);

    rig.graph->AddFilter(rig.source, u"source");
    rig.graph->AddFilter(rig.filter, u"filter");
    rig.graph->AddFilter(rig.sink, u"sink");
    if (rig.graph->ConnectDirect(rig.source->OutputPin(), rig.filter->GetPin(0), nullptr) != S_OK)
        return 0;
    if (rig.graph->ConnectDirect(rig.filter->GetPin(1), rig.sink->InputPin(), nullptr) != S_OK)
        return 0;

    // One stream: from a start to its end of stream (checked) or stop (not checked).
    bool running = SUCCEEDED(rig.graph->Pause());
    long long taken = 0;  // bytes of the samples the filter accepted in this stream
    bool checked = true;  // nothing in this stream makes its byte count uncertain
    long long total = 0;
    int endOfStream = 0;
    auto restart = [&] {
        rig.graph->Stop();
        rig.sink->ClearRecord();
        running = SUCCEEDED(rig.graph->Pause());
        taken = 0;
        checked = true;
    };

    for (int op = 0; op < 128 && !script.AtEnd() && total < MaxBytes; ++op) {
        const uint8_t code = script.Byte();
        switch (code & 7) {
            case 0:
            case 1:
            case 2:
            case 3: {
                TestSample sample;
                LONG length = script.Word();
                if ((code & 7) == 3) length *= 4;
                length = std::min(length, SourceBuffer);
                sample.bytes.resize(size_t(length));
                script.Fill(sample.bytes, script.Position());
                sample.discontinuity = code & 8;
                sample.sync = code & 16;
                sample.preroll = code & 32;
                if (code & 64) {
                    sample.start = REFERENCE_TIME(script.Word()) * 1000;
                    sample.stop = *sample.start + length;
                }
                if (code & 128) {
                    sample.mediaStart = script.Word();
                    sample.mediaStop = *sample.mediaStart + length;
                }
                total += length;
                const HRESULT sent = rig.source->Send(sample);
                if (sent == S_OK) {
                    taken += length;
                } else {
                    // Refused whole or failed part-way: the count is no longer known.
                    checked = false;
                }
                break;
            }
            case 4: {
                FUZZ_CHECK(rig.source->SendEndOfStream() == S_OK || !running);
                if (running) {
                    FUZZ_CHECK(rig.sink->EndOfStreamCount() == ++endOfStream);
                    if (checked) FUZZ_CHECK((long long)rig.sink->AllBytes().size() == taken);
                }
                restart();
                endOfStream = 0;
                break;
            }
            case 5:
                restart();
                endOfStream = 0;
                break;
            case 6: {
                const uint8_t b = script.Byte();
                rig.filter->SetRule(static_cast<int8_t>(b % 32));
                rig.filter->SetKeepOnlyNoise(b >> 7);
                break;
            }
            case 7:
                rig.source->SendBeginFlush();
                rig.source->SendEndFlush();
                checked = false;
                break;
        }
    }
    // A stream left running ends as a host would end it.
    if (running) {
        FUZZ_CHECK(rig.source->SendEndOfStream() == S_OK);
        if (checked) FUZZ_CHECK((long long)rig.sink->AllBytes().size() == taken);
    }
    return 0;
}
