// A minimal filter graph manager for the project's own hosts (the command-line program and
// the tests): it holds filters, connects pins directly, reconnects, runs the state changes
// in graph order and collects the renderers' end-of-stream reports.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "cunknown.h"
#include "strmif.h"

class CFilterGraph : public CUnknown, public IFilterGraph, public IMediaEventSink {
public:
    // A new graph with one reference held by the caller.
    static HRESULT Create(CFilterGraph** ppGraph);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFilterGraph
    STDMETHODIMP AddFilter(IBaseFilter* pFilter, LPCWSTR pName) override;
    STDMETHODIMP RemoveFilter(IBaseFilter* pFilter) override;
    STDMETHODIMP EnumFilters(IEnumFilters** ppEnum) override;
    STDMETHODIMP FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) override;
    STDMETHODIMP ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) override;
    // Breaks the pin's connection and negotiates it again. A request made while a
    // connection is being made (a filter reacting to its new type) runs when that
    // connection call returns.
    STDMETHODIMP Reconnect(IPin* ppin) override;
    STDMETHODIMP Disconnect(IPin* ppin) override;
    STDMETHODIMP SetDefaultSyncSource() override;

    // IMediaEventSink: renderers report EC_COMPLETE here; errors end the wait as well.
    STDMETHODIMP Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) override;

    // State changes of the whole graph, downstream filters first.
    HRESULT Pause();
    HRESULT Run();
    HRESULT Stop();
    FILTER_STATE State() const { return m_state; }

    // Waits until every renderer (a filter with connected inputs and no outputs) has
    // reported the end of its stream, or an error event arrives. E_ABORT on timeout.
    // pEvCode receives EC_COMPLETE or the error event's code.
    HRESULT WaitForCompletion(DWORD msTimeout, LONG* pEvCode);

    // Counts of completion reports and of renderers expected since the last start.
    int CompletionsReceived();
    int RenderersExpected();

protected:
    CFilterGraph();
    ~CFilterGraph() override;

private:
    struct Entry {
        IBaseFilter* filter;
        std::u16string name;
    };
    // Filters with every filter downstream of a filter placed before it.
    std::vector<IBaseFilter*> OrderDownstreamFirst();
    HRESULT ReconnectNow(IPin* ppin);
    void RunPendingReconnects();
    HRESULT ChangeState(FILTER_STATE target);
    void DisconnectAll(IBaseFilter* pFilter);

    std::recursive_mutex m_graphLock;
    std::vector<Entry> m_filters;
    std::vector<IPin*> m_pendingReconnects;
    int m_connectDepth = 0;
    FILTER_STATE m_state = State_Stopped;

    std::mutex m_eventLock;
    std::condition_variable m_eventChanged;
    int m_completions = 0;
    int m_renderers = 0;
    LONG m_abortCode = 0;
};
