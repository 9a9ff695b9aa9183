// Building, running and stopping one small graph per stream.
#include "graph/graph_runner.h"

#include <memory>

#include "common/cli_error.h"
#include "filtergraph.h"
#include "graph/graph_filters.h"
#include "graph/module_host.h"

namespace {

// Frames per source sample: about 64 KB of 16-bit mono.
constexpr int FramesPerSample = 32768;

// Owns one COM reference and releases it at the end of its scope, including when an error is
// thrown. Construction from a pointer takes over a reference the caller already has, without an
// AddRef. Copying is barred because two owners would release the same reference twice.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* q) : p(q) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() {
        if (p) p->Release();
    }
    T* operator->() const { return p; }
};

// Returns the first pin of the wanted direction, or null if there is none or the pins cannot be
// listed. The found pin's reference passes to the caller; the others are released on the way.
IPin* FindPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
    IEnumPins* e = nullptr;
    if (FAILED(filter->EnumPins(&e)) || !e) return nullptr;
    IPin* pin = nullptr;
    IPin* found = nullptr;
    ULONG fetched = 0;
    while (!found && e->Next(1, &pin, &fetched) == S_OK && fetched == 1) {
        PIN_DIRECTION d;
        if (SUCCEEDED(pin->QueryDirection(&d)) && d == wanted)
            found = pin;
        else
            pin->Release();
    }
    e->Release();
    return found;
}

struct Graph {
    Ref<CFilterGraph> graph;
    Ref<CFileSource> source;
    Ref<CFileWriter> writer;
    bool done = false;
    // Stays 0 until the graph reports an event code.
    LONG event = 0;
};

void Check(HRESULT hr, const std::string& what) {
    if (FAILED(hr)) ProcessingError(what + ": " + FailureReason(hr));
}

}  // namespace

// Builds a source, filter and writer graph for each job before it starts any, then waits until the
// last has ended. The producers and consumers are only borrowed and must live until this returns.
// A failure while building or starting throws at once; one during the run is reported after the
// graphs have stopped.
void RunStreams(const std::vector<StreamJob>& jobs, Progress& progress) {
    std::vector<std::unique_ptr<Graph>> graphs;
    for (const StreamJob& job : jobs) {
        auto g = std::make_unique<Graph>();
        Check(CFilterGraph::Create(&g->graph.p), "cannot create a filter graph");
        g->source.p =
            new CFileSource(job.format, job.producer,
                            job.framesPerSample > 0 ? job.framesPerSample : FramesPerSample);
        // The platform's base filters start with a count of zero, so this creates the reference
        // that the holder later releases.
        g->source->AddRef();
        g->writer.p = new CFileWriter(job.format, job.consumer);
        g->writer->AddRef();

        Ref<IBaseFilter> filter;
        Check(job.filter->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter.p)),
              "the module's object is not a filter");
        Check(g->graph->AddFilter(g->source.p, u"Source"), "cannot add the source");
        Check(g->graph->AddFilter(filter.p, u"Restoration"), "cannot add the filter");
        Check(g->graph->AddFilter(g->writer.p, u"Writer"), "cannot add the writer");

        Ref<IPin> filterIn(FindPin(filter.p, PINDIR_INPUT));
        Ref<IPin> filterOut(FindPin(filter.p, PINDIR_OUTPUT));
        if (!filterIn.p || !filterOut.p) ProcessingError("the filter has no input or output pin");
        // The same type is given for both connections, and a direct connection inserts no
        // converter: the filter must put out the format it takes in.
        CMediaType mt = AudioMediaType(job.format);
        Check(g->graph->ConnectDirect(g->source->GetPin(0), filterIn.p, &mt),
              "the filter does not accept this audio format");
        Check(g->graph->ConnectDirect(filterOut.p, g->writer->GetPin(0), &mt),
              "the filter's output cannot be connected to the writer");
        graphs.push_back(std::move(g));
    }

    // Every graph paused (their sources begin to deliver), then run.
    for (auto& g : graphs) Check(g->graph->Pause(), "the graph cannot be paused");
    for (auto& g : graphs) Check(g->graph->Run(), "the graph cannot be run");

    size_t remaining = graphs.size();
    while (remaining > 0) {
        for (auto& g : graphs) {
            if (g->done) continue;
            // Each unfinished graph is waited for up to 100 ms in turn, so with three running a
            // round, and with it a progress update, takes up to about 300 ms.
            HRESULT hr = g->graph->WaitForCompletion(100, &g->event);
            if (hr == E_ABORT) continue;  // still running
            g->done = true;
            --remaining;
            // A wait that failed without an event is recorded as an abort, so that the checks
            // below count it as a failure. Cancel then reaches the producers of all jobs, once for
            // each graph that ends badly, so it must bear being repeated.
            if (FAILED(hr) && g->event == 0) g->event = EC_ERRORABORT;
            // Streams may share a source (one decoder's lanes): the others end now rather
            // than wait for data that the failed one no longer takes.
            if (g->event != EC_COMPLETE)
                for (const StreamJob& job : jobs) job.producer->Cancel();
        }
        // Finished graphs stay in the sum, so the total does not drop when one ends.
        int64_t delivered = 0;
        for (auto& g : graphs) delivered += g->source->FramesDelivered();
        progress.Update(delivered);
    }
    // Stopping ends the capture of a noise print, when one was running.
    for (auto& g : graphs) g->graph->Stop();

    for (auto& g : graphs) {
        if (g->event == EC_COMPLETE) continue;
        // The source's own message says most about the cause. It is empty when the failure arose
        // elsewhere, as in the writer, and the general text is used then. With several failures,
        // the first in job order is reported.
        std::string why = g->source->Error();
        ProcessingError(why.empty() ? "the stream failed" : why);
    }
}
