/*
 * Totals the bytes and samples reaching an input pin that accepts every media type, and keeps none
 * of the data.
 */
#include "counting_sink.h"

CCountingSinkPin::CCountingSinkPin(CCountingSink* pFilter, CCritSec* pLock)
    : CBaseInputPin("Counting sink pin", pFilter, pLock, nullptr, u"In"), m_pSink(pFilter) {}

HRESULT CCountingSinkPin::CheckMediaType(const CMediaType*) { return S_OK; }

STDMETHODIMP CCountingSinkPin::Receive(IMediaSample* pSample) {
    HRESULT hr = CBaseInputPin::Receive(pSample);
    // A sample the base class turns away, including S_FALSE during a flush, changes neither
    // counter.
    if (hr != S_OK) return hr;
    m_pSink->m_bytes += pSample->GetActualDataLength();
    ++m_pSink->m_samples;
    return S_OK;
}

CCountingSink::CCountingSink()
    : CBaseFilter("Counting sink", nullptr, &m_lock, GUID_NULL), m_pin(this, &m_lock) {}

CCountingSink* CCountingSink::Create() {
    auto* s = new CCountingSink();
    s->AddRef();
    return s;
}
