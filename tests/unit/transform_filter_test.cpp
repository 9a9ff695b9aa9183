// The transform filter base in a test graph: connection and allocator negotiation, state
// changes and their locks, and the routing of samples and stream control.
#include <gtest/gtest.h>

#include <cstring>

#include "filtergraph.h"
#include "streams.h"
#include "test_graph.h"

namespace {

// Copies each input sample to an output sample; records what the base classes call.
class CPassThrough : public CTransformFilter {
public:
    // Returns the filter with one reference that belongs to the caller. TestGraph hands it to a
    // ComRef, and the lifetime test gives it back by hand.
    static CPassThrough* Create() {
        auto* f = new CPassThrough();
        f->AddRef();
        return f;
    }

    // Looks at the major type and the format type but not at the subtype, so PCM and float audio
    // both pass.
    HRESULT CheckInputType(const CMediaType* mt) override {
        return *mt->Type() == MEDIATYPE_Audio && *mt->FormatType() == FORMAT_WaveFormatEx
                   ? S_OK
                   : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Transform copies bytes unchanged, so the output type has to equal the input type.
    HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
        return *in == *out ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Keeps the request as it arrived, then asks for at least one buffer of bufferSize bytes.
    HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES* req) override {
        proposed = *req;
        if (req->cBuffers < 1) req->cBuffers = 1;
        req->cbBuffer = bufferSize;
        ALLOCATOR_PROPERTIES act{};
        HRESULT hr = a->SetProperties(req, &act);
        if (FAILED(hr)) return hr;
        // An allocator may report success and still grant less than was asked. With 8192 bytes
        // wanted and 1024 granted, this fails, and the negotiation has to try another allocator or
        // give up.
        return act.cBuffers < req->cBuffers || act.cbBuffer < req->cbBuffer ? E_FAIL : S_OK;
    }
    // Offers one type, the one agreed on the input, so the output has nothing to offer until the
    // input is connected.
    HRESULT GetMediaType(int pos, CMediaType* mt) override {
        if (!m_pInput->IsConnected()) return E_UNEXPECTED;
        if (pos < 0) return E_INVALIDARG;
        if (pos > 0) return VFW_S_NO_MORE_ITEMS;
        return mt->Set(m_pInput->CurrentMediaType());
    }
    HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
        // Works for one sample: S_FALSE tells the base class to deliver nothing, and the flag
        // clears itself so the next sample passes.
        if (skipNext) {
            skipNext = false;
            return S_FALSE;
        }
        BYTE *src = nullptr, *dst = nullptr;
        in->GetPointer(&src);
        out->GetPointer(&dst);
        LONG n = in->GetActualDataLength();
        // The length is set before the copy because this call fails when the data does not fit the
        // output buffer, and memcpy must not run then.
        HRESULT hr = out->SetActualDataLength(n);
        if (FAILED(hr)) return hr;
        std::memcpy(dst, src, n);
        return S_OK;
    }
    // Notes whether the calling thread holds the filter lock and the receive lock, and whether the
    // sink is already active. It returns startResult, so a test can make the start fail.
    HRESULT StartStreaming() override {
        ++starts;
        startLocks = CritCheckIn(&m_csFilter) && CritCheckIn(&m_csReceive);
        downstreamActiveAtStart = downstream && downstream->IsActive();
        return startResult;
    }
    HRESULT StopStreaming() override {
        ++stops;
        stopLocks = CritCheckIn(&m_csFilter) && CritCheckIn(&m_csReceive);
        // Both pins are inactive by now: the output allocator no longer hands out buffers.
        IMediaSample* s = nullptr;
        // AM_GBF_NOWAIT keeps the call from blocking if the allocator were still handing out
        // buffers and had none free.
        bufferAtStop = m_pOutput->GetDeliveryBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT);
        if (s) s->Release();
        return S_OK;
    }
    // Counts the types set on each pin. With reconnectInputOnOutput it also asks the graph for a
    // reconnect in the middle of the output's connection.
    HRESULT SetMediaType(PIN_DIRECTION dir, const CMediaType* mt) override {
        (dir == PINDIR_INPUT ? inputTypesSet : outputTypesSet)++;
        if (dir == PINDIR_OUTPUT && reconnectInputOnOutput) {
            FILTER_INFO info{};
            // QueryFilterInfo adds a reference to the graph it returns, which is released once the
            // request is made.
            QueryFilterInfo(&info);
            if (info.pGraph) {
                info.pGraph->Reconnect(m_pInput);
                info.pGraph->Release();
            }
        }
        return CTransformFilter::SetMediaType(dir, mt);
    }
    HRESULT Receive(IMediaSample* s) override {
        // Joined with the earlier results, so one call without the lock leaves the flag false for
        // the rest of the test.
        receiveLockHeld = receiveLockHeld && CritCheckIn(&m_csReceive);
        ++receives;
        return CTransformFilter::Receive(s);
    }
    HRESULT EndOfStream() override {
        eosLockHeld = CritCheckIn(&m_csReceive);
        ++endOfStreams;
        return CTransformFilter::EndOfStream();
    }

    // Input and Output return the pins without adding a reference.
    CTransformInputPin* Input() { return m_pInput; }
    CTransformOutputPin* Output() { return m_pOutput; }
    bool SampleSkipped() const { return m_bSampleSkipped; }

    // Larger than the 1024 bytes that some sink allocators are limited to in the allocator test.
    LONG bufferSize = 8192;
    // The request as DecideBufferSize received it, before it was changed.
    ALLOCATOR_PROPERTIES proposed{};
    HRESULT startResult = S_OK;
    int starts = 0, stops = 0, receives = 0, endOfStreams = 0;
    int inputTypesSet = 0, outputTypesSet = 0;
    // receiveLockHeld starts true because it gathers the results of many calls. The others start
    // false, so a call that never comes fails the test.
    bool startLocks = false, stopLocks = false, receiveLockHeld = true, eosLockHeld = false;
    bool downstreamActiveAtStart = false;
    bool skipNext = false;
    bool reconnectInputOnOutput = false;
    // Starts as success, so the expected error can only come from StopStreaming.
    HRESULT bufferAtStop = S_OK;
    // Holds no reference. TestGraph points it at its sink, and StartStreaming copes with null.
    CBaseFilter* downstream = nullptr;

private:
    CPassThrough() : CTransformFilter(nullptr, nullptr, GUID_NULL) {}
};

// source -> pass-through -> sink, in a graph.
struct TestGraph {
    // Builds the three filters and adds them to the graph but connects nothing, so a test can set
    // up the sink or the filter first.
    explicit TestGraph(const CMediaType& type = MakeAudioType(WAVE_FORMAT_PCM, 16)) {
        CFilterGraph::Create(graph.out());
        source = ComRef<CTestSource>(CTestSource::Create(type, 4096, 2));
        filter = ComRef<CPassThrough>(CPassThrough::Create());
        sink = ComRef<CTestSink>(CTestSink::Create());
        filter->downstream = sink.get();
        graph->AddFilter(source.get(), u"source");
        graph->AddFilter(filter.get(), u"filter");
        graph->AddFilter(sink.get(), u"sink");
    }
    // With a null type the pins settle on one themselves. A type that is passed in is the one
    // asked for.
    HRESULT ConnectIn(const AM_MEDIA_TYPE* mt = nullptr) {
        return graph->ConnectDirect(source->OutputPin(), filter->Input(), mt);
    }
    HRESULT ConnectOut(const AM_MEDIA_TYPE* mt = nullptr) {
        return graph->ConnectDirect(filter->Output(), sink->InputPin(), mt);
    }
    // The input goes first because the output takes its type from it. ASSERT_EQ needs a function
    // that returns void, and a failure leaves only this function, not the test that called it.
    void ConnectAll() {
        ASSERT_EQ(ConnectIn(), S_OK);
        ASSERT_EQ(ConnectOut(), S_OK);
    }
    ComRef<CFilterGraph> graph;
    ComRef<CTestSource> source;
    ComRef<CPassThrough> filter;
    ComRef<CTestSink> sink;
};

// Test bytes that rise by 7 and wrap at 256. With seed 1, index 40 gives 281, stored as 25.
// Different seeds tell samples apart.
std::vector<BYTE> Ramp(size_t n, int seed) {
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 7 + seed);
    return v;
}

FILTER_STATE StateOf(IBaseFilter* f) {
    // Starts as running, so a GetState that wrote nothing could not pass for stopped.
    FILTER_STATE s = State_Running;
    f->GetState(0, &s);
    return s;
}

}  // namespace

// Connects source, filter and sink, then checks the agreed type on both sides, one type set per
// pin, and the names and ids by which the pins are found.
TEST(TransformConnection, NegotiatesTheSourceTypeThroughToTheSink) {
    TestGraph g;
    g.ConnectAll();
    const CMediaType& offered = g.source->OfferedType();
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(g.sink->InputPin()->ConnectionMediaType(&mt), S_OK);
    EXPECT_TRUE(CMediaType(mt) == offered);
    // ConnectionMediaType hands out a copy, and its format block belongs to the caller.
    FreeMediaType(mt);
    EXPECT_TRUE(g.filter->Input()->CurrentMediaType() == offered);
    EXPECT_EQ(g.filter->inputTypesSet, 1);
    EXPECT_EQ(g.filter->outputTypesSet, 1);

    // Pin identities as hosts see them.
    PIN_INFO info{};
    ASSERT_EQ(g.filter->Input()->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"XForm In");
    EXPECT_EQ(info.dir, PINDIR_INPUT);
    EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(g.filter.get()));
    // QueryPinInfo adds a reference to the filter in pFilter, so each query is paired with a
    // Release.
    info.pFilter->Release();
    ASSERT_EQ(g.filter->Output()->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"XForm Out");
    EXPECT_EQ(info.dir, PINDIR_OUTPUT);
    info.pFilter->Release();
    ComRef<IPin> found;
    ASSERT_EQ(g.filter->FindPin(u"Out", found.out()), S_OK);
    EXPECT_EQ(found.get(), static_cast<IPin*>(g.filter->Output()));

    // The output offers exactly the input's type.
    ComRef<IEnumMediaTypes> e;
    ASSERT_EQ(g.filter->Output()->EnumMediaTypes(e.out()), S_OK);
    AM_MEDIA_TYPE* types[2] = {};
    ULONG fetched = 0;
    // Two types are asked for and one exists, hence S_FALSE with a count of 1.
    EXPECT_EQ(e->Next(2, types, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_TRUE(CMediaType(*types[0]) == offered);
    // Next allocates the structure as well as its format block, and DeleteMediaType frees both.
    DeleteMediaType(types[0]);
}

// Tries single connections that must fail, and checks that no pin on either side believes it is
// connected afterwards.
TEST(TransformConnection, RefusalsLeaveBothSidesUnconnected) {
    CMediaType video = MakeAudioType(WAVE_FORMAT_PCM, 16);
    const GUID notAudio = {
        0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
    // Replaces the major type and nothing else. The format stays WaveFormatEx, so CheckInputType
    // refuses because of the major type.
    video.SetType(&notAudio);
    // Names a major type and nothing more, so it is a partial type that the source's offers are
    // matched against.
    CMediaType partialOther(&notAudio);
    CMediaType floatType = MakeAudioType(WAVE_FORMAT_IEEE_FLOAT, 32);
    CMediaType pcm = MakeAudioType(WAVE_FORMAT_PCM, 16);

    struct Case {
        const char* what;
        CMediaType sourceType;
        const AM_MEDIA_TYPE* requested;
        bool outputFirst;
        HRESULT expected;
    } cases[] = {
        {"type the filter refuses", video, nullptr, false, VFW_E_NO_ACCEPTABLE_TYPES},
        {"refused complete type asked for", video, &video, false, VFW_E_TYPE_NOT_ACCEPTED},
        {"partial type nobody offers", MakeAudioType(WAVE_FORMAT_PCM, 16), &partialOther, false,
         VFW_E_NO_ACCEPTABLE_TYPES},
        {"complete type the source does not offer", MakeAudioType(WAVE_FORMAT_PCM, 16), &floatType,
         false, VFW_E_TYPE_NOT_ACCEPTED},
        {"output before input, any type", pcm, nullptr, true, VFW_E_NO_ACCEPTABLE_TYPES},
        {"output before input, complete type", pcm, &pcm, true, E_UNEXPECTED},
    };
    for (const Case& c : cases) {
        TestGraph g(c.sourceType);
        // One connection is tried in a fresh graph, so no case sees what another left behind.
        HRESULT hr = c.outputFirst ? g.ConnectOut(c.requested) : g.ConnectIn(c.requested);
        EXPECT_EQ(hr, c.expected) << c.what;
        EXPECT_FALSE(g.filter->Input()->IsConnected()) << c.what;
        EXPECT_FALSE(g.filter->Output()->IsConnected()) << c.what;
        EXPECT_FALSE(g.source->GetPin(0)->IsConnected()) << c.what;
        EXPECT_FALSE(g.sink->GetPin(0)->IsConnected()) << c.what;
    }
}

// The allocators are tried through DecideBufferSize. One limited to 1024 bytes cannot grant 8192,
// so the filter falls back to its own, unless the sink insists, in which case the connection
// fails.
TEST(TransformConnection, AllocatorNegotiation) {
    struct Case {
        const char* what;
        bool offer;
        LONG maxBuffers, maxSize;
        bool insist;
        LONG wantBuffers;  // set through the sink's requirements
        bool connects;
        bool usesSinkAllocator;
    } cases[] = {
        {"default allocator of the sink", false, 0, 0, false, 0, true, false},
        {"sink allocator grants enough", true, 4, 1 << 20, false, 0, true, true},
        {"sink allocator too small, ours instead", true, 4, 1024, false, 0, true, false},
        {"sink insists on too small buffers", true, 4, 1024, true, 0, false, false},
        {"sink insists on too few buffers", true, 1, 1 << 20, true, 3, false, false},
        {"sink insists and grants enough", true, 3, 1 << 20, true, 3, true, true},
    };
    for (const Case& c : cases) {
        TestGraph g;
        // The sink has to be set up before ConnectOut, because the allocator is chosen during that
        // call.
        if (c.offer) g.sink->OfferAllocator(c.maxBuffers, c.maxSize, c.insist);
        if (c.wantBuffers) g.sink->SetAllocatorRequirements({c.wantBuffers, 0, 0, 0});
        ASSERT_EQ(g.ConnectIn(), S_OK);
        HRESULT hr = g.ConnectOut();
        EXPECT_EQ(SUCCEEDED(hr), c.connects) << c.what;
        EXPECT_EQ(g.filter->Output()->IsConnected(), c.connects) << c.what;
        EXPECT_EQ(g.sink->GetPin(0)->IsConnected(), c.connects) << c.what;
        // Alignment 0 from downstream reaches DecideBufferSize as 1.
        EXPECT_EQ(g.filter->proposed.cbAlign, 1) << c.what;
        // This is the count before DecideBufferSize raises it to 1, so it is 0 when the sink asked
        // for nothing.
        EXPECT_EQ(g.filter->proposed.cBuffers, c.wantBuffers) << c.what;
        if (!c.connects) continue;
        IMemAllocator* used = g.sink->NegotiatedAllocator();
        ASSERT_NE(used, nullptr);
        // Sink and output pin must hold the same allocator, or samples would come from a pool the
        // sink was never told of.
        EXPECT_EQ(used == g.filter->Output()->Allocator(), true) << c.what;
        // The sink's own allocator is a CLimitedAllocator, so the cast tells whose allocator was
        // chosen.
        EXPECT_EQ(dynamic_cast<CLimitedAllocator*>(used) != nullptr, c.usesSinkAllocator) << c.what;
        ALLOCATOR_PROPERTIES props{};
        used->GetProperties(&props);
        EXPECT_GE(props.cbBuffer, g.filter->bufferSize) << c.what;
        EXPECT_GE(props.cBuffers, std::max<LONG>(1, c.wantBuffers)) << c.what;
    }
}

TEST(TransformConnection, DownstreamAlignmentAndPrefixReachDecideBufferSize) {
    TestGraph g;
    // The fields are buffer count, buffer size, alignment and prefix. The zeros leave count and
    // size open.
    g.sink->SetAllocatorRequirements({0, 0, 16, 8});
    g.ConnectAll();
    EXPECT_EQ(g.filter->proposed.cbAlign, 16);
    EXPECT_EQ(g.filter->proposed.cbPrefix, 8);
}

// The filter asks for a reconnect of its input while its output is still being connected. The
// graph has to put the request off, and both connections must stand at the end.
TEST(TransformConnection, AReconnectAskedForDuringAConnectionRunsAfterIt) {
    TestGraph g;
    g.filter->reconnectInputOnOutput = true;
    g.ConnectAll();
    EXPECT_TRUE(g.filter->Input()->IsConnected());
    EXPECT_TRUE(g.filter->Output()->IsConnected());
    // The input was negotiated again once the output connection call had returned.
    EXPECT_EQ(g.filter->inputTypesSet, 2);
    // The delayed reconnect concerned the input alone, so the output's type was set once.
    EXPECT_EQ(g.filter->outputTypesSet, 1);
    // Reconnect of an unconnected pin, and while running, is refused.
    g.filter->reconnectInputOnOutput = false;
    EXPECT_EQ(g.graph->Reconnect(g.source->OutputPin()), S_OK);
    // A paused graph counts as not stopped, so both changes to the connections below are refused.
    ASSERT_EQ(g.graph->Pause(), S_OK);
    EXPECT_EQ(g.graph->Reconnect(g.filter->Input()), VFW_E_NOT_STOPPED);
    EXPECT_EQ(g.filter->Input()->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(g.graph->Stop(), S_OK);
}

// Walks the graph through its states and counts the stream starts and stops, with the locks held
// and the activity of the neighbours at each.
TEST(TransformState, StartAndStopStreamingRunUnderBothLocksInGraphOrder) {
    TestGraph g;
    g.ConnectAll();
    ASSERT_EQ(g.graph->Pause(), S_OK);
    EXPECT_EQ(g.filter->starts, 1);
    EXPECT_TRUE(g.filter->startLocks);
    // The sink was active before the filter started, so it can take samples from the first one on.
    EXPECT_TRUE(g.filter->downstreamActiveAtStart);
    ASSERT_EQ(g.graph->Run(), S_OK);
    ASSERT_EQ(g.graph->Pause(), S_OK);
    ASSERT_EQ(g.graph->Run(), S_OK);
    EXPECT_EQ(g.filter->starts, 1);  // only leaving the stopped state starts a stream
    EXPECT_EQ(g.filter->stops, 0);
    EXPECT_EQ(StateOf(g.filter.get()), State_Running);

    ASSERT_EQ(g.graph->Stop(), S_OK);
    EXPECT_EQ(g.filter->stops, 1);
    EXPECT_TRUE(g.filter->stopLocks);
    // The output allocator was already decommitted when StopStreaming ran.
    EXPECT_EQ(g.filter->bufferAtStop, VFW_E_NOT_COMMITTED);
    EXPECT_EQ(StateOf(g.filter.get()), State_Stopped);
    // Stopping a stopped filter succeeds without another call to StopStreaming.
    ASSERT_EQ(g.filter->Stop(), S_OK);
    EXPECT_EQ(g.filter->stops, 1);

    // Running straight from the stopped state starts a stream too, the second one here.
    ASSERT_EQ(g.graph->Run(), S_OK);
    EXPECT_EQ(g.filter->starts, 2);
    ASSERT_EQ(g.graph->Stop(), S_OK);
    EXPECT_EQ(g.filter->stops, 2);
}

// With the output unconnected the graph still runs and stops without an error, but StartStreaming
// and StopStreaming are not called.
TEST(TransformState, NoStreamWithoutBothPinsConnected) {
    TestGraph g;
    ASSERT_EQ(g.ConnectIn(), S_OK);
    ASSERT_EQ(g.graph->Run(), S_OK);
    ASSERT_EQ(g.graph->Stop(), S_OK);
    EXPECT_EQ(g.filter->starts, 0);
    EXPECT_EQ(g.filter->stops, 0);
}

TEST(TransformState, AFailedStartFailsThePauseAndLeavesTheGraphStopped) {
    TestGraph g;
    g.ConnectAll();
    g.filter->startResult = E_OUTOFMEMORY;
    // The filter alone first: its Pause returns the error from StartStreaming, and its state stays
    // stopped.
    EXPECT_EQ(g.filter->Pause(), E_OUTOFMEMORY);
    EXPECT_EQ(StateOf(g.filter.get()), State_Stopped);
    // The graph passes on the same error and puts all three filters back to stopped, including any
    // it had already activated.
    EXPECT_EQ(g.graph->Run(), E_OUTOFMEMORY);
    for (IBaseFilter* f :
         {static_cast<IBaseFilter*>(g.source.get()), static_cast<IBaseFilter*>(g.filter.get()),
          static_cast<IBaseFilter*>(g.sink.get())})
        EXPECT_EQ(StateOf(f), State_Stopped);
    EXPECT_EQ(g.graph->State(), State_Stopped);
    EXPECT_EQ(g.filter->stops, 0);  // nothing started, nothing to stop
}

// Sends five samples with different sets of times and flags, and expects each to arrive with the
// same data, times and flags.
TEST(TransformStreaming, SamplesArriveWithTheInputsTimesAndFlags) {
    TestGraph g;
    g.ConnectAll();
    ASSERT_EQ(g.graph->Run(), S_OK);
    std::vector<TestSample> in(5);
    in[0].bytes = Ramp(4096, 1);
    in[0].start = 0;
    in[0].stop = 1000;
    in[0].mediaStart = 0;
    in[0].mediaStop = 2048;
    in[0].discontinuity = true;
    in[0].sync = true;
    in[1].bytes = Ramp(100, 2);
    // A negative start with no stop time: the value is kept, and the sink reads it back with
    // VFW_S_NO_STOP_TIME.
    in[1].start = -500;  // start only
    in[2].bytes = {};    // empty, no times
    in[3].bytes = Ramp(3000, 3);
    in[3].preroll = true;
    in[3].sync = true;
    in[4].bytes = Ramp(1, 4);
    in[4].discontinuity = true;
    for (const auto& s : in) ASSERT_EQ(g.source->Send(s), S_OK);

    auto out = g.sink->Samples();
    ASSERT_EQ(out.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(out[i].bytes, in[i].bytes);
        EXPECT_EQ(out[i].length, static_cast<LONG>(in[i].bytes.size()));
        EXPECT_EQ(out[i].discontinuity, in[i].discontinuity);
        EXPECT_EQ(out[i].sync, in[i].sync);
        EXPECT_EQ(out[i].preroll, in[i].preroll);
        if (!in[i].start) {
            EXPECT_EQ(out[i].timeResult, VFW_E_SAMPLE_TIME_NOT_SET);
        } else {
            EXPECT_EQ(out[i].start, *in[i].start);
            // A start without a stop is still a success code, unlike a sample with no times at
            // all.
            EXPECT_EQ(out[i].timeResult, in[i].stop ? S_OK : VFW_S_NO_STOP_TIME);
            if (in[i].stop) {
                EXPECT_EQ(out[i].stop, *in[i].stop);
            }
        }
        if (in[i].mediaStart) {
            EXPECT_EQ(out[i].mediaTimeResult, S_OK);
            EXPECT_EQ(out[i].mediaStart, *in[i].mediaStart);
            EXPECT_EQ(out[i].mediaStop, *in[i].mediaStop);
        } else {
            EXPECT_EQ(out[i].mediaTimeResult, VFW_E_MEDIA_TIME_NOT_SET);
        }
    }
    // True only if all five calls to Receive came with the lock held.
    EXPECT_TRUE(g.filter->receiveLockHeld);
    EXPECT_EQ(g.filter->receives, 5);
    ASSERT_EQ(g.graph->Stop(), S_OK);
}

// Three samples are sent and the first is skipped, so two arrive. The gap must be marked once, on
// the first sample delivered after it.
TEST(TransformStreaming, ASkippedSampleMarksTheNextOneAsADiscontinuity) {
    TestGraph g;
    g.ConnectAll();
    ASSERT_EQ(g.graph->Run(), S_OK);
    TestSample s;
    s.bytes = Ramp(10, 0);
    g.filter->skipNext = true;
    // A skipped sample still counts as received, so the source sees success and goes on sending.
    ASSERT_EQ(g.source->Send(s), S_OK);
    EXPECT_TRUE(g.filter->SampleSkipped());
    ASSERT_EQ(g.source->Send(s), S_OK);
    ASSERT_EQ(g.source->Send(s), S_OK);
    auto out = g.sink->Samples();
    ASSERT_EQ(out.size(), 2u);
    // The sample was sent without this flag, so the filter must have added it.
    EXPECT_TRUE(out[0].discontinuity);
    EXPECT_FALSE(out[1].discontinuity);
    EXPECT_FALSE(g.filter->SampleSkipped());
    ASSERT_EQ(g.graph->Stop(), S_OK);
}

TEST(TransformStreaming, DownstreamResultsComeBackFromReceive) {
    TestGraph g;
    g.ConnectAll();
    ASSERT_EQ(g.graph->Run(), S_OK);
    g.sink->SetReceiveResult(S_FALSE);
    TestSample s;
    s.bytes = Ramp(10, 0);
    // The sink's result travels back through the filter to the sender, so the source learns that
    // no more data is wanted.
    EXPECT_EQ(g.source->Send(s), S_FALSE);
    ASSERT_EQ(g.graph->Stop(), S_OK);
    // Stopped: the input pin refuses samples.
    ComRef<IMemAllocator> a(nullptr);
    ASSERT_EQ(g.filter->Input()->GetAllocator(a.out()), S_OK);
    ALLOCATOR_PROPERTIES req{1, 16, 1, 0}, act{};
    // An allocator's properties can be changed only while it is decommitted, and it must be
    // committed again before GetBuffer works.
    a->Decommit();
    if (SUCCEEDED(a->SetProperties(&req, &act)) && SUCCEEDED(a->Commit())) {
        ComRef<IMediaSample> sample;
        ASSERT_EQ(a->GetBuffer(sample.out(), nullptr, nullptr, 0), S_OK);
        EXPECT_EQ(g.filter->Input()->Receive(sample.get()), VFW_E_WRONG_STATE);
        // The sample goes back to the allocator before Decommit, so no buffer is left outstanding.
        sample.reset();
        a->Decommit();
    }
    // Still the one sample sent while running: the input pin turned the late one away before it
    // reached the filter's Receive.
    EXPECT_EQ(g.filter->receives, 1);
}

// Runs a flush, a new segment and then a stream with its end through the filter, and counts what
// reaches the sink.
TEST(TransformStreaming, EndOfStreamAndFlushesPassDownstream) {
    TestGraph g;
    g.ConnectAll();
    ASSERT_EQ(g.graph->Run(), S_OK);
    TestSample s;
    s.bytes = Ramp(64, 0);

    ASSERT_EQ(g.source->SendBeginFlush(), S_OK);
    EXPECT_EQ(g.sink->BeginFlushCount(), 1);
    EXPECT_EQ(g.source->Send(s), S_FALSE);  // refused while flushing
    ASSERT_EQ(g.source->SendEndFlush(), S_OK);
    EXPECT_EQ(g.sink->EndFlushCount(), 1);
    ASSERT_EQ(g.source->SendNewSegment(0, 1000, 1.0), S_OK);
    EXPECT_EQ(g.sink->NewSegmentCount(), 1);

    // Sends from a thread of its own, followed by the end of the stream, so this thread is free to
    // wait for completion.
    g.source->StartSending({s, s, s}, true);
    LONG code = 0;
    EXPECT_EQ(g.graph->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    for (HRESULT hr : g.source->WaitSent()) EXPECT_EQ(hr, S_OK);
    // The sample refused during the flush is not among them.
    EXPECT_EQ(g.sink->Samples().size(), 3u);
    EXPECT_EQ(g.filter->endOfStreams, 1);
    EXPECT_TRUE(g.filter->eosLockHeld);
    EXPECT_EQ(g.sink->EndOfStreamCount(), 1);
    ASSERT_EQ(g.graph->Stop(), S_OK);
}

TEST(TransformStreaming, WaitForCompletionTimesOutWithoutEndOfStream) {
    TestGraph g;
    g.ConnectAll();
    ASSERT_EQ(g.graph->Run(), S_OK);
    EXPECT_EQ(g.graph->RenderersExpected(), 1);
    LONG code = -1;
    // Nothing signals the end of the stream, so the wait ends after 10 milliseconds with E_ABORT.
    EXPECT_EQ(g.graph->WaitForCompletion(10, &code), E_ABORT);
    ASSERT_EQ(g.graph->Stop(), S_OK);
}

// The sink keeps the one output buffer, so the streaming thread blocks when it needs a buffer for
// the second sample. Stopping has to wake that thread instead of waiting for it.
TEST(TransformStreaming, StopWhileTheStreamingThreadWaitsForABufferDoesNotHang) {
    TestGraph g;
    // Insisting matters: otherwise the filter could choose an allocator of its own with more
    // buffers.
    g.sink->OfferAllocator(1, 1 << 20, true);  // one output buffer only
    g.sink->HoldSamples(true);                 // ... and the sink keeps it
    g.ConnectAll();
    ASSERT_EQ(g.graph->Run(), S_OK);
    TestSample s;
    s.bytes = Ramp(64, 0);
    g.source->StartSending({s, s, s}, false);
    while (g.sink->Samples().empty()) std::this_thread::yield();
    // Stop decommits the output allocator, and a blocked request for a buffer then returns with an
    // error.
    ASSERT_EQ(g.graph->Stop(), S_OK);
    auto sent = g.source->WaitSent();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], S_OK);
    // The second sample was waiting for a buffer when the graph stopped, or came after the stop.
    // The third came after it in turn, so both fail.
    EXPECT_TRUE(FAILED(sent[1]));
    EXPECT_TRUE(FAILED(sent[2]));
    EXPECT_EQ(g.sink->Samples().size(), 1u);
    // Gives the held buffer back before the graph and its filters are taken down.
    g.sink->ReleaseHeld();
}

TEST(BaseFilter, InterfacesIdentityAndGraphMembership) {
    TestGraph g;
    CPassThrough* f = g.filter.get();
    for (const IID* iid :
         {&IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist, &IID_IAMovieSetup, &IID_IUnknown}) {
        void* p = nullptr;
        ASSERT_EQ(f->QueryInterface(*iid, &p), S_OK) << GuidToString(*iid);
        // A successful QueryInterface adds a reference, which is given back at once.
        static_cast<IUnknown*>(p)->Release();
    }
    // Starts non-null, so the check below proves that a refused QueryInterface clears the pointer.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(f->QueryInterface(IID_IPin, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    CLSID clsid;
    EXPECT_EQ(f->GetClassID(&clsid), S_OK);
    EXPECT_EQ(f->GetClassID(nullptr), E_POINTER);
    // No setup data: registration through the filter has nothing to do.
    EXPECT_EQ(f->Register(), S_FALSE);
    EXPECT_EQ(f->Unregister(), S_FALSE);

    // The filter knows its graph and its name there; the info carries a graph reference.
    FILTER_INFO info{};
    ASSERT_EQ(f->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(std::u16string(info.achName), u"filter");
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(g.graph.get()));
    info.pGraph->Release();
    ComRef<IBaseFilter> byName;
    ASSERT_EQ(g.graph->FindFilterByName(u"filter", byName.out()), S_OK);
    EXPECT_EQ(byName.get(), static_cast<IBaseFilter*>(f));

    // A clashing name is made unique; removal leaves the filter without a graph.
    ComRef<CPassThrough> second(CPassThrough::Create());
    ASSERT_EQ(g.graph->AddFilter(second.get(), u"filter"), S_OK);
    ASSERT_EQ(second->QueryFilterInfo(&info), S_OK);
    EXPECT_NE(std::u16string(info.achName), u"filter");
    info.pGraph->Release();
    ASSERT_EQ(g.graph->RemoveFilter(second.get()), S_OK);
    // Without a graph the call still succeeds but pGraph is null, so there is no reference to
    // release.
    ASSERT_EQ(second->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, nullptr);
    EXPECT_EQ(g.graph->RemoveFilter(second.get()), VFW_E_NOT_FOUND);

    // Pins in order, input first.
    ComRef<IEnumPins> pins;
    ASSERT_EQ(f->EnumPins(pins.out()), S_OK);
    IPin* got[3] = {};
    ULONG fetched = 0;
    // Three pins are asked for and two exist, hence S_FALSE. Each pin returned carries a reference
    // that is released below.
    EXPECT_EQ(pins->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(got[0], static_cast<IPin*>(f->Input()));
    EXPECT_EQ(got[1], static_cast<IPin*>(f->Output()));
    got[0]->Release();
    got[1]->Release();
}

TEST(BaseFilter, PinsShareTheFiltersLifetime) {
    // A pin reference keeps the filter alive after every other reference is gone.
    CPassThrough* f = CPassThrough::Create();
    IPin* in = f->Input();
    // Taking a reference on the pin has to count for the whole filter, since the pin is a part of
    // it.
    in->AddRef();
    LONG before = CBaseObject::ObjectsActive();
    f->Release();
    // The caller's own reference is gone but the object count has not moved, so the filter is
    // still alive.
    EXPECT_EQ(CBaseObject::ObjectsActive(), before);
    PIN_DIRECTION dir;
    EXPECT_EQ(in->QueryDirection(&dir), S_OK);
    in->Release();
    // Compares with less-than because the filter takes its pins with it, so the count can fall by
    // more than one.
    EXPECT_LT(CBaseObject::ObjectsActive(), before);
}
