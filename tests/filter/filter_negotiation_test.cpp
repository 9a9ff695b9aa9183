// The filter's side of connection: an output type that differs from the input's sends
// the input back to be negotiated, and an allocator that refuses its properties fails
// the connection with its own error and leaves nothing behind.
#include <gtest/gtest.h>

#include <vector>

#include "filter_fixture.h"

namespace {

class FilterNegotiation : public FilterTest {};

// A graph that records which pins it was asked to reconnect, then reconnects them.
class CRecordingGraph : public CFilterGraph {
public:
    static CRecordingGraph* Create() {
        auto* g = new CRecordingGraph();
        g->NonDelegatingAddRef();
        return g;
    }
    STDMETHODIMP Reconnect(IPin* ppin) override {
        reconnected.push_back(ppin);
        return CFilterGraph::Reconnect(ppin);
    }
    std::vector<IPin*> reconnected;
};

CMediaType Pcm16(WORD channels = 1) { return MakeAudioType(WAVE_FORMAT_PCM, 16, channels); }

// source -> filter -> sink in a recording graph.
struct Rig {
    Rig() : graph(CRecordingGraph::Create()) {
        source = ComRef<CTestSource>(CTestSource::Create(Pcm16(), 65536, 2));
        filter = NewFilter();
        sink = ComRef<CTestSink>(CTestSink::Create());
        graph->AddFilter(source.get(), u"source");
        graph->AddFilter(filter.get(), u"filter");
        graph->AddFilter(sink.get(), u"sink");
    }
    ~Rig() { graph->Stop(); }
    HRESULT ConnectInput() {
        return graph->ConnectDirect(source->OutputPin(), filter->GetPin(0), nullptr);
    }
    HRESULT ConnectOutput() {
        return graph->ConnectDirect(filter->GetPin(1), sink->InputPin(), nullptr);
    }
    ComRef<CRecordingGraph> graph;
    ComRef<CTestSource> source;
    ComRef<CRestorationFilter> filter;
    ComRef<CTestSink> sink;
};

// Which SetMediaType calls ask the graph to reconnect the input: only one for the output
// pin with a type other than the input's while both pins are connected. The reconnection
// itself gives the input its type back from the source.
TEST_F(FilterNegotiation, OutputTypeOtherThanTheInputsReconnectsTheInput) {
    struct Case {
        const char* what;
        bool outputConnected;
        PIN_DIRECTION direction;
        CMediaType type;
        bool reconnects;
    } cases[] = {
        {"output, another type", true, PINDIR_OUTPUT, Pcm16(2), true},
        {"output, another format tag", true, PINDIR_OUTPUT,
         MakeAudioType(WAVE_FORMAT_IEEE_FLOAT, 32), true},
        {"output, the input's type", true, PINDIR_OUTPUT, Pcm16(), false},
        {"input, another type", true, PINDIR_INPUT, Pcm16(2), false},
        {"output not connected", false, PINDIR_OUTPUT, Pcm16(2), false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        ASSERT_EQ(rig.ConnectInput(), S_OK);
        if (c.outputConnected) {
            ASSERT_EQ(rig.ConnectOutput(), S_OK);
        }
        // Connecting with the same type on both sides asks for nothing.
        ASSERT_TRUE(rig.graph->reconnected.empty());

        EXPECT_EQ(rig.filter->SetMediaType(c.direction, &c.type), S_OK);
        IPin* input = rig.filter->GetPin(0);
        if (!c.reconnects) {
            EXPECT_TRUE(rig.graph->reconnected.empty());
            continue;
        }
        ASSERT_EQ(rig.graph->reconnected.size(), 1u);
        EXPECT_EQ(rig.graph->reconnected[0], input);
        AM_MEDIA_TYPE now{};
        ASSERT_EQ(input->ConnectionMediaType(&now), S_OK);
        EXPECT_TRUE(CMediaType(now) == Pcm16());
        FreeMediaType(now);
        uint8_t stereo = 1;
        rig.filter->GetStereo(&stereo);
        EXPECT_EQ(stereo, 0) << "the input's reconnection sets the format again";
    }
}

// DecideBufferSize hands back the allocator's own failure. In a graph, the output falls
// back to an allocator of its own when the downstream one refuses; when downstream takes
// no other, the connection fails, the pins stay apart and every reference comes back.
TEST_F(FilterNegotiation, AllocatorRefusingItsPropertiesFailsCleanly) {
    const HRESULT failures[] = {E_OUTOFMEMORY, VFW_E_ALREADY_COMMITTED, VFW_E_BADALIGN,
                                E_INVALIDARG};
    for (HRESULT failure : failures) {
        SCOPED_TRACE(failure);
        {
            Rig rig;
            ASSERT_EQ(rig.ConnectInput(), S_OK);
            auto* allocator = new CLimitedAllocator(8, 1 << 20, failure);
            allocator->AddRef();
            ALLOCATOR_PROPERTIES request{2, 4096, 1, 0};
            EXPECT_EQ(rig.filter->DecideBufferSize(allocator, &request), failure);
            ALLOCATOR_PROPERTIES props{};
            ASSERT_EQ(allocator->GetProperties(&props), S_OK);
            EXPECT_EQ(props.cbBuffer, 0) << "nothing was set";
            EXPECT_EQ(allocator->Release(), 0u);
        }
        for (bool insist : {false, true}) {
            SCOPED_TRACE(insist ? "downstream insists" : "downstream offers");
            Rig rig;
            rig.sink->OfferAllocator(8, 1 << 20, insist, failure);
            ASSERT_EQ(rig.ConnectInput(), S_OK);
            const HRESULT hr = rig.ConnectOutput();
            IPin* output = rig.filter->GetPin(1);
            IPin* peer = nullptr;
            if (insist) {
                EXPECT_TRUE(FAILED(hr));
                EXPECT_EQ(output->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
                EXPECT_EQ(rig.sink->InputPin()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
                EXPECT_TRUE(FAILED(rig.graph->Run()) || rig.sink->Samples().empty());
            } else {
                // Streams through the filter's own allocator.
                ASSERT_EQ(hr, S_OK);
                ASSERT_EQ(rig.graph->Pause(), S_OK);
                for (const TestSample& s : PcmNoise(3, 32768, 3000, 2))
                    ASSERT_EQ(rig.source->Send(s), S_OK);
                ASSERT_EQ(rig.source->SendEndOfStream(), S_OK);
                EXPECT_EQ(rig.sink->AllBytes().size(), 3u * 32768);
                EXPECT_NE(rig.sink->NegotiatedAllocator(), rig.sink->OfferedAllocator());
            }
            rig.graph->Stop();
            // The refusing allocator is held by the sink alone.
            IMemAllocator* offered = rig.sink->OfferedAllocator();
            ASSERT_TRUE(offered);
            offered->AddRef();
            EXPECT_EQ(offered->Release(), 1u);
        }
    }
}

}  // namespace
