// The streaming core: block assembly in the output sample, processing and delivery.
#include "signal/streaming_core.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "signal/sample_convert.h"

StreamingCore::StreamingCore(StreamingCoreOwner& owner, FrameEngine& engine)
    : m_owner(owner), m_engine(engine) {}

StreamingCore::~StreamingCore() { ReleaseOutputSample(); }

HRESULT StreamingCore::Start(const BlockGeometry& geometry) {
    // Frames that leave gaps have no shared tail to carry over.
    if (geometry.hop >= geometry.frameSize) return E_INVALIDARG;
    try {
        m_carryOver.assign(static_cast<size_t>(geometry.cbOverlap), 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    m_cbValue = geometry.cbValue;
    m_nBlock = geometry.nBlock;
    m_nTail = geometry.nTail;
    m_cbOverlap = geometry.cbOverlap;
    m_bNeedOutput = true;
    m_rtStart = m_rtStop = 0;
    m_llMediaStart = m_llMediaStop = 0;
    m_bShortSample = false;
    m_bFirstBlock = true;
    m_bSyncPending = false;
    m_bCarryPending = false;
    return S_OK;
}

void StreamingCore::Stop() { ReleaseOutputSample(); }

void StreamingCore::ReleaseOutputSample() {
    if (m_pOutSample) {
        m_pOutSample->Release();
        m_pOutSample = nullptr;
    }
    m_pBlock = m_pWrite = nullptr;
    m_bNeedOutput = true;
}

HRESULT StreamingCore::OpenOutputSample(IMediaSample* pInput) {
    IMediaSample* pOut = nullptr;
    HRESULT hr = m_owner.GetOutputSample(pInput, &pOut);
    if (FAILED(hr)) return hr;
    BYTE* pBlock = nullptr;
    hr = pOut->GetPointer(&pBlock);
    if (FAILED(hr)) {
        pOut->Release();
        return hr;
    }
    // The block is assembled in the sample's own buffer: one that cannot hold it fails
    // the stream rather than being overrun.
    if (pOut->GetSize() < m_nBlock * m_cbValue + m_cbOverlap) {
        pOut->Release();
        return VFW_E_BUFFER_OVERFLOW;
    }
    m_pOutSample = pOut;
    m_pBlock = m_pWrite = pBlock;
    m_bNeedOutput = false;
    if (m_bCarryPending) {
        std::memcpy(m_pBlock, m_carryOver.data(), static_cast<size_t>(m_cbOverlap));
        m_pWrite += m_cbOverlap;
        m_bCarryPending = false;
    }
    return hr;
}

HRESULT StreamingCore::Receive(IMediaSample* pSample) {
    m_bCarryPending = false;
    BYTE* pIn = nullptr;
    HRESULT hr = pSample->GetPointer(&pIn);
    if (FAILED(hr)) return hr;
    LONG remaining = pSample->GetActualDataLength();
    HRESULT result = S_OK;

    if (m_bFirstBlock && pSample->IsDiscontinuity() == S_OK) {
        m_cbReference = remaining;
        REFERENCE_TIME start, stop;
        if (SUCCEEDED(pSample->GetTime(&start, &stop))) {
            m_rtStart = std::min(m_rtStart, start);
            m_rtStop = std::max(m_rtStop, stop);
        }
        LONGLONG mediaStart, mediaStop;
        if (SUCCEEDED(pSample->GetMediaTime(&mediaStart, &mediaStop))) {
            m_llMediaStart = std::min(m_llMediaStart, mediaStart);
            m_llMediaStop = std::max(m_llMediaStop, mediaStop);
        }
    }
    if (pSample->IsSyncPoint() == S_OK) m_bSyncPending = true;
    m_bShortSample = remaining < m_cbReference;

    const LONG cbBlock = m_nBlock * m_cbValue;
    const LONG cbFull = cbBlock + m_cbOverlap;
    for (;;) {
        if (m_bNeedOutput) {
            hr = OpenOutputSample(pSample);
            if (FAILED(hr)) return hr;
            result = hr;
        }
        const LONG count = std::min(remaining, cbFull - static_cast<LONG>(m_pWrite - m_pBlock));
        std::memcpy(m_pWrite, pIn, static_cast<size_t>(count));
        pIn += count;
        m_pWrite += count;
        remaining -= count;

        if (m_pWrite - m_pBlock >= cbBlock && remaining > 0) {
            result = DeliverBlock();
        } else if (m_bShortSample) {
            // A sample shorter than the stream's first one ends the stream's audio here.
            DeliverPartialBlock();
            return S_OK;
        }
        if (remaining == 0) return result;
    }
}

HRESULT StreamingCore::DeliverBlock() {
    const LONG cbBlock = m_nBlock * m_cbValue;
    std::memcpy(m_carryOver.data(), m_pWrite - m_cbOverlap, static_cast<size_t>(m_cbOverlap));
    m_bCarryPending = true;
    if (m_bFirstBlock) {
        m_pOutSample->SetDiscontinuity(TRUE);
        m_pOutSample->SetTime(&m_rtStart, &m_rtStop);
        m_pOutSample->SetMediaTime(&m_llMediaStart, &m_llMediaStop);
    }
    if (m_bSyncPending) {
        m_pOutSample->SetSyncPoint(TRUE);
        m_bSyncPending = false;
    }
    m_pOutSample->SetActualDataLength(cbBlock);
    ProcessOutputSample(m_pOutSample);
    const HRESULT hr = m_owner.DeliverDownstream(m_pOutSample);
    ReleaseOutputSample();
    m_bFirstBlock = false;
    return hr;
}

HRESULT StreamingCore::DeliverPartialBlock() {
    const LONG cbBlock = m_nBlock * m_cbValue;
    const LONG cbFull = cbBlock + m_cbOverlap;
    const LONG filled = static_cast<LONG>(m_pWrite - m_pBlock);
    std::memset(m_pWrite, 0, static_cast<size_t>(cbFull - filled));
    m_pOutSample->SetActualDataLength(cbBlock);
    ProcessOutputSample(m_pOutSample);
    m_pOutSample->SetActualDataLength(filled);
    m_owner.DeliverDownstream(m_pOutSample);
    ReleaseOutputSample();
    return S_OK;
}

void StreamingCore::EndOfStream() {
    // The block being filled holds the stream's last values: deliver them before the end
    // of the stream goes downstream, so that nothing received is lost.
    if (!m_bNeedOutput && m_pOutSample) {
        const LONG cbBlock = m_nBlock * m_cbValue;
        const LONG cbFull = cbBlock + m_cbOverlap;
        const LONG filled = static_cast<LONG>(m_pWrite - m_pBlock);
        if (filled == 0) {
            ReleaseOutputSample();
        } else if (filled > cbBlock) {
            // More than a block: deliver the block as usual, over the padded tail, then
            // the rest of the tail as the last, padded block, so that it is processed too.
            // The carry-over must be the tail of the full block, padding included.
            std::memset(m_pWrite, 0, static_cast<size_t>(cbFull - filled));
            m_pWrite = m_pBlock + cbFull;
            DeliverBlock();
            if (SUCCEEDED(OpenOutputSample(nullptr))) {
                m_pWrite = m_pBlock + (filled - cbBlock);
                DeliverPartialBlock();
            }
        } else {
            DeliverPartialBlock();
        }
    }
    m_bCarryPending = false;
}

HRESULT StreamingCore::ProcessOutputSample(IMediaSample* pOutSample) {
    BYTE* pBuffer = nullptr;
    pOutSample->GetPointer(&pBuffer);
    const LONG length = pOutSample->GetActualDataLength();
    const size_t blockValues = static_cast<size_t>(length + m_cbOverlap) / m_cbValue;
    const size_t outValues = static_cast<size_t>(length) / m_cbValue;

    float* work = m_engine.Work();
    if (m_cbValue == 2)
        Pcm16ToFloat(reinterpret_cast<const int16_t*>(pBuffer), work, blockValues);
    else
        FloatToEngine(reinterpret_cast<const float*>(pBuffer), work, blockValues);

    const BlockParameters parameters = m_owner.ProcessBlock(m_engine, m_bFirstBlock);

    // A capturing engine leaves the block as it came.
    if (!m_engine.CaptureMode()) {
        if (m_cbValue == 2) {
            auto* out = reinterpret_cast<int16_t*>(pBuffer);
            if (parameters.keepOnlyNoise)
                RemovedToPcm16(work, out, outValues);
            else
                FloatToPcm16(work, out, outValues);
        } else {
            auto* out = reinterpret_cast<float*>(pBuffer);
            if (parameters.keepOnlyNoise)
                RemovedToFloat(work, out, outValues);
            else
                std::memcpy(out, work, outValues * sizeof(float));
        }
        // The start of a stream has no earlier frames to complete its overlap-add.
        if (m_bFirstBlock)
            std::memset(
                pBuffer, 0,
                std::min<size_t>(static_cast<size_t>(m_engine.Geometry().frameSize) * m_cbValue / 8,
                                 static_cast<size_t>(length)));
    }
    return S_OK;
}
