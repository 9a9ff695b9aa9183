// A sink that only counts what it receives: it allocates nothing per sample, so it can
// sit behind a filter whose allocations are being counted or whose speed is measured.
#pragma once

#include <atomic>

#include "streams.h"

class CCountingSink;

class CCountingSinkPin : public CBaseInputPin {
public:
    CCountingSinkPin(CCountingSink* pFilter, CCritSec* pLock);
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;

private:
    CCountingSink* m_pSink;
};

class CCountingSink : public CBaseFilter {
public:
    // One reference is held by the caller.
    static CCountingSink* Create();

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }
    IPin* InputPin() { return &m_pin; }

    long long Bytes() const { return m_bytes; }
    long long Samples() const { return m_samples; }

private:
    friend class CCountingSinkPin;
    CCountingSink();

    CCritSec m_lock;
    CCountingSinkPin m_pin;
    std::atomic<long long> m_bytes{0};
    std::atomic<long long> m_samples{0};
};
