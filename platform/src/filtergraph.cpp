// The minimal filter graph of the project's own hosts: holds filters, connects pins
// directly, changes state downstream first and counts the renderers' completions.
#include "filtergraph.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <new>

namespace {

// Each pin of a filter, with a reference held; the caller releases them.
std::vector<IPin*> PinsOf(IBaseFilter* filter) {
    // If the filter cannot enumerate its pins the list is empty, and callers treat the filter as
    // having none.
    std::vector<IPin*> pins;
    IEnumPins* e = nullptr;
    if (FAILED(filter->EnumPins(&e)) || !e) return pins;
    IPin* pin = nullptr;
    ULONG fetched = 0;
    while (e->Next(1, &pin, &fetched) == S_OK && fetched == 1) pins.push_back(pin);
    e->Release();
    return pins;
}

void ReleaseAll(std::vector<IPin*>& pins) {
    for (IPin* p : pins) p->Release();
    pins.clear();
}

PIN_DIRECTION DirectionOf(IPin* pin) {
    // A pin that fails the query counts as an input, because d keeps its initial value.
    PIN_DIRECTION d = PINDIR_INPUT;
    pin->QueryDirection(&d);
    return d;
}

// The returned pointer carries no reference. Use it for comparison, or while the graph is known to
// hold the filter.
IBaseFilter* OwnerOf(IPin* pin) {
    PIN_INFO info{};
    if (FAILED(pin->QueryPinInfo(&info))) return nullptr;
    // The graph already holds the filter; only its identity is needed.
    if (info.pFilter) info.pFilter->Release();
    return info.pFilter;
}

}  // namespace

HRESULT CFilterGraph::Create(CFilterGraph** ppGraph) {
    if (!ppGraph) return E_POINTER;
    auto* g = new (std::nothrow) CFilterGraph();
    *ppGraph = g;
    if (!g) return E_OUTOFMEMORY;
    // This reference belongs to the caller, whose Release ends the graph.
    g->NonDelegatingAddRef();
    return S_OK;
}

CFilterGraph::CFilterGraph() : CUnknown("Filter graph", nullptr) {}

CFilterGraph::~CFilterGraph() {
    // Filters are stopped before their connections are broken, the same order RemoveFilter
    // enforces by refusing a graph that is not stopped.
    Stop();
    // Break the connections first: connected pins hold references on each other's filters.
    for (auto& e : m_filters) DisconnectAll(e.filter);
    for (auto& e : m_filters) {
        // Each filter is told to forget the graph before it is released. It holds a bare graph
        // pointer, which would dangle if someone else keeps the filter alive.
        e.filter->JoinFilterGraph(nullptr, nullptr);
        e.filter->Release();
    }
    m_filters.clear();
}

STDMETHODIMP CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IFilterGraph) return GetInterface(static_cast<IFilterGraph*>(this), ppv);
    if (riid == IID_IMediaEventSink) return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// The graph takes its own reference, and the caller keeps the one it had.
STDMETHODIMP CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCWSTR pName) {
    if (!pFilter) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    for (auto& e : m_filters)
        if (e.filter == pFilter) return E_INVALIDARG;
    std::u16string name = pName ? pName : u"";
    // Names are unique within a graph: a clash gets a number appended.
    auto taken = [&](const std::u16string& n) {
        return std::any_of(m_filters.begin(), m_filters.end(),
                           [&](const Entry& e) { return e.name == n; });
    };
    std::u16string unique = name;
    // With "Source" already present, the next one becomes "Source 1" and the one after that
    // "Source 2". A null name is treated as empty, so a second unnamed filter is called " 1".
    for (int i = 1; taken(unique); ++i) {
        unique.assign(name);
        unique.push_back(u' ');
        for (char c : std::to_string(i)) unique.push_back(static_cast<char16_t>(c));
    }
    // The filter joins before it is referenced and listed, so a refusal leaves nothing to undo.
    HRESULT hr = pFilter->JoinFilterGraph(this, unique.c_str());
    if (FAILED(hr)) return hr;
    pFilter->AddRef();
    m_filters.push_back({pFilter, unique});
    return S_OK;
}

STDMETHODIMP CFilterGraph::RemoveFilter(IBaseFilter* pFilter) {
    if (!pFilter) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    auto it = std::find_if(m_filters.begin(), m_filters.end(),
                           [&](const Entry& e) { return e.filter == pFilter; });
    if (it == m_filters.end()) return VFW_E_NOT_FOUND;
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    DisconnectAll(pFilter);
    pFilter->JoinFilterGraph(nullptr, nullptr);
    m_filters.erase(it);
    // Released last, since this may be the final reference and pFilter is used until here.
    pFilter->Release();
    return S_OK;
}

STDMETHODIMP CFilterGraph::EnumFilters(IEnumFilters**) { return E_NOTIMPL; }

STDMETHODIMP CFilterGraph::FindFilterByName(LPCWSTR pName, IBaseFilter** ppFilter) {
    if (!pName || !ppFilter) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    *ppFilter = nullptr;
    for (auto& e : m_filters) {
        if (e.name == pName) {
            *ppFilter = e.filter;
            e.filter->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

// Connects two given pins without inserting filters between them. The result is that of the
// connection itself; outcomes of reconnections run afterwards are not reported.
STDMETHODIMP CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt) {
    if (!ppinOut || !ppinIn) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    if (DirectionOf(ppinOut) != PINDIR_OUTPUT || DirectionOf(ppinIn) != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    // While the depth is above zero, a Reconnect made by a filter from inside Connect is queued.
    // It arrives on the same thread, which is why m_graphLock must be recursive.
    ++m_connectDepth;
    HRESULT hr = ppinOut->Connect(ppinIn, pmt);
    --m_connectDepth;
    if (m_connectDepth == 0) RunPendingReconnects();
    return hr;
}

STDMETHODIMP CFilterGraph::Reconnect(IPin* ppin) {
    if (!ppin) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    IPin* peer = nullptr;
    if (FAILED(ppin->ConnectedTo(&peer)) || !peer) return VFW_E_NOT_CONNECTED;
    // The peer was fetched just to prove that the pin is connected; ReconnectNow looks it up
    // again.
    peer->Release();
    if (m_state != State_Stopped) return VFW_E_NOT_STOPPED;
    if (m_connectDepth > 0) {
        // The pin's filter is inside a connection call: reconnecting now would re-enter it.
        ppin->AddRef();
        m_pendingReconnects.push_back(ppin);
        return S_OK;
    }
    return ReconnectNow(ppin);
}

// Accepts either end of the connection and works out which is the output, because Connect has to
// be called on that side.
HRESULT CFilterGraph::ReconnectNow(IPin* ppin) {
    IPin* peer = nullptr;
    if (FAILED(ppin->ConnectedTo(&peer)) || !peer) return VFW_E_NOT_CONNECTED;
    IPin* out = DirectionOf(ppin) == PINDIR_OUTPUT ? ppin : peer;
    IPin* in = out == ppin ? peer : ppin;
    // Disconnecting drops the references the pins hold on each other, so both are held here until
    // the new connection has been tried.
    out->AddRef();
    in->AddRef();
    peer->Release();
    HRESULT hr = out->Disconnect();
    // Each end is disconnected separately: a pin's Disconnect clears its own side.
    if (SUCCEEDED(hr)) hr = in->Disconnect();
    if (SUCCEEDED(hr)) {
        ++m_connectDepth;
        // The null media type lets the pins negotiate afresh instead of being tied to the former
        // type.
        hr = out->Connect(in, nullptr);
        --m_connectDepth;
    }
    out->Release();
    in->Release();
    return hr;
}

void CFilterGraph::RunPendingReconnects() {
    // A reconnection may ask for another; a bound keeps two filters from ping-ponging.
    for (int round = 0; round < 8 && !m_pendingReconnects.empty(); ++round) {
        std::vector<IPin*> pending;
        // The queue is swapped out before the loop, since ReconnectNow can add requests to
        // m_pendingReconnects and would otherwise invalidate the iteration. New requests wait for
        // the next round.
        pending.swap(m_pendingReconnects);
        for (IPin* p : pending) {
            ReconnectNow(p);
            p->Release();
        }
    }
    // Whatever is still queued after eight rounds is dropped without being run, but its references
    // must be given back.
    for (IPin* p : m_pendingReconnects) p->Release();
    m_pendingReconnects.clear();
}

STDMETHODIMP CFilterGraph::Disconnect(IPin* ppin) {
    if (!ppin) return E_POINTER;
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    return ppin->Disconnect();
}

// Reports success without choosing a clock. Filters then have none from the graph, and
// CBaseFilter::StreamTime returns VFW_E_NO_CLOCK unless a clock is set on them directly.
STDMETHODIMP CFilterGraph::SetDefaultSyncSource() { return S_OK; }

STDMETHODIMP CFilterGraph::Notify(LONG EventCode, LONG_PTR, LONG_PTR) {
    {
        // Takes the event lock and not m_graphLock: a streaming thread may report an event while
        // ChangeState holds the graph lock and waits for that thread to stop.
        std::lock_guard<std::mutex> lock(m_eventLock);
        if (EventCode == EC_COMPLETE)
            ++m_completions;
        else if (EventCode == EC_ERRORABORT || EventCode == EC_USERABORT)
            m_abortCode = EventCode;
        else
            return S_OK;
    }
    m_eventChanged.notify_all();
    return S_OK;
}

void CFilterGraph::DisconnectAll(IBaseFilter* pFilter) {
    std::vector<IPin*> pins = PinsOf(pFilter);
    for (IPin* pin : pins) {
        IPin* peer = nullptr;
        if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
            // Both ends are disconnected, or the peer would go on pointing at a pin of a filter
            // that is leaving.
            peer->Disconnect();
            pin->Disconnect();
            peer->Release();
        }
    }
    ReleaseAll(pins);
}

// Depth-first walk that lists a filter after the filters it feeds. Source to decoder to renderer
// yields renderer, decoder, source, so receivers are ready before anything upstream starts to
// deliver.
std::vector<IBaseFilter*> CFilterGraph::OrderDownstreamFirst() {
    std::vector<IBaseFilter*> order;
    std::vector<IBaseFilter*> visiting;
    std::function<void(IBaseFilter*)> visit = [&](IBaseFilter* f) {
        if (std::find(order.begin(), order.end(), f) != order.end()) return;
        // A filter still being visited has been reached through a loop of connections; returning
        // here ends the recursion.
        if (std::find(visiting.begin(), visiting.end(), f) != visiting.end()) return;
        visiting.push_back(f);
        std::vector<IPin*> pins = PinsOf(f);
        for (IPin* pin : pins) {
            if (DirectionOf(pin) != PINDIR_OUTPUT) continue;
            IPin* peer = nullptr;
            if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer) {
                IBaseFilter* down = OwnerOf(peer);
                peer->Release();
                bool inGraph = std::any_of(m_filters.begin(), m_filters.end(),
                                           [&](const Entry& e) { return e.filter == down; });
                // A downstream filter that was not added to this graph is left out, so its state
                // is not changed from here.
                if (down && inGraph) visit(down);
            }
        }
        ReleaseAll(pins);
        order.push_back(f);
    };
    for (auto& e : m_filters) visit(e.filter);
    return order;
}

HRESULT CFilterGraph::ChangeState(FILTER_STATE target) {
    std::lock_guard<std::recursive_mutex> lock(m_graphLock);
    // Going from Paused to Running skips this, so completions reported while paused still count.
    if (m_state == State_Stopped && target != State_Stopped) {
        // A new start: count the renderers that will report completion.
        int renderers = 0;
        for (auto& e : m_filters) {
            std::vector<IPin*> pins = PinsOf(e.filter);
            bool hasOutput = false, hasConnectedInput = false;
            for (IPin* pin : pins) {
                IPin* peer = nullptr;
                bool connected = SUCCEEDED(pin->ConnectedTo(&peer)) && peer;
                if (peer) peer->Release();
                if (DirectionOf(pin) == PINDIR_OUTPUT)
                    hasOutput = true;
                else if (connected)
                    hasConnectedInput = true;
            }
            ReleaseAll(pins);
            // A renderer is a filter with no output pin and at least one connected input. An
            // unconnected one gets no data, and waiting for it would never end.
            if (!hasOutput && hasConnectedInput) ++renderers;
        }
        // The lock order is m_graphLock, then m_eventLock, and new code must keep it. This lock
        // ends with the block, before any filter changes state, because a filter may call Notify
        // while starting and m_eventLock is not recursive.
        std::lock_guard<std::mutex> ev(m_eventLock);
        m_renderers = renderers;
        m_completions = 0;
        m_abortCode = 0;
    }
    std::vector<IBaseFilter*> order = OrderDownstreamFirst();
    HRESULT result = S_OK;
    for (IBaseFilter* f : order) {
        HRESULT hr = target == State_Stopped  ? f->Stop()
                     : target == State_Paused ? f->Pause()
                                              : f->Run(0);
        if (FAILED(hr)) {
            result = hr;
            // A failed start ends the loop at once, whereas stopping goes on so that one failure
            // does not leave other filters running.
            if (target != State_Stopped) break;
        }
    }
    if (FAILED(result) && target != State_Stopped) {
        // A filter refused to start: bring the whole graph back to stopped.
        for (IBaseFilter* f : order) f->Stop();
        m_state = State_Stopped;
        return result;
    }
    // After a stop the graph counts as stopped even if a filter reported an error, which is still
    // returned.
    m_state = target;
    return result;
}

HRESULT CFilterGraph::Pause() { return ChangeState(State_Paused); }

HRESULT CFilterGraph::Run() {
    if (m_state == State_Stopped) {
        // Every filter is paused before the first one runs, so the whole chain is active when
        // running begins.
        HRESULT hr = ChangeState(State_Paused);
        if (FAILED(hr)) return hr;
    }
    return ChangeState(State_Running);
}

HRESULT CFilterGraph::Stop() { return ChangeState(State_Stopped); }

// S_OK means the wait ended, not that playback succeeded: an abort also returns S_OK, with its
// code in pEvCode. A timeout returns E_ABORT and code 0.
HRESULT CFilterGraph::WaitForCompletion(DWORD msTimeout, LONG* pEvCode) {
    std::unique_lock<std::mutex> lock(m_eventLock);
    // With two renderers the first completion keeps the wait going and the second ends it. With no
    // renderers it is done at once. The condition is tested before sleeping, so events that came
    // earlier are not missed.
    auto done = [&] { return m_abortCode != 0 || m_completions >= m_renderers; };
    if (!m_eventChanged.wait_for(lock, std::chrono::milliseconds(msTimeout), done)) {
        if (pEvCode) *pEvCode = 0;
        return E_ABORT;
    }
    if (pEvCode) *pEvCode = m_abortCode != 0 ? m_abortCode : EC_COMPLETE;
    return S_OK;
}

int CFilterGraph::CompletionsReceived() {
    std::lock_guard<std::mutex> lock(m_eventLock);
    // The count survives a stop and is reset at the next start, so it can still be read
    // afterwards.
    return m_completions;
}

int CFilterGraph::RenderersExpected() {
    std::lock_guard<std::mutex> lock(m_eventLock);
    return m_renderers;
}
