// The streaming core of the restoration filter: stream set-up, block assembly in the
// output sample, processing and delivery.
#include <algorithm>
#include <cstring>
#include <new>

#include "host/vidivo.h"
#include "signal/sample_convert.h"

HRESULT CRestorationFilter::StartStreaming() {
    int32_t frameSize, hop, overlapCount;
    bool capture;
    {
        CAutoLock lock(&m_csSettings);
        frameSize = settings.frameSize;
        hop = settings.hop;
        overlapCount = settings.overlapCount;
        capture = settings.captureNoisePrint;
    }
    // A geometry the engine cannot run (a frame size stored through the interface that is
    // no power of two, frames that leave gaps, a block beyond the output buffers) does
    // not start the stream.
    BlockGeometry geometry;
    HRESULT hr = ComputeBlockGeometry(frameSize, hop, overlapCount, m_cbValue, &geometry);
    if (FAILED(hr)) return hr;
    if (geometry.hop >= geometry.frameSize ||
        (geometry.nBlock + geometry.nTail) * geometry.cbValue > OutputBufferSize)
        return E_INVALIDARG;
    try {
        m_carryOver.assign(static_cast<size_t>(geometry.cbOverlap), 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }

    {
        CAutoLock lock(&m_csSettings);
        m_nFrameSize = geometry.frameSize;
        m_nFrames = geometry.nFrames;
        m_nBlock = geometry.nBlock;
        m_nTail = geometry.nTail;
        m_cbOverlap = geometry.cbOverlap;
        m_bCaptureMode = capture;
        m_bNeedOutput = true;
        m_rtStart = m_rtStop = 0;
        m_llMediaStart = m_llMediaStop = 0;
        m_bShortSample = false;
        m_bFirstBlock = true;
        m_bSyncPending = false;
        m_bCarryPending = false;
        settings.streaming = true;
    }
    PostPageNotification(NotifyStreamStarted);

    CAutoLock lock(&m_csSettings);
    if (capture) noisePrint.BeginCapture(frameSize / 2);
    hr = m_engine.Configure(geometry, capture, noisePrint.scaledSpectrum.data(), &perceptual);
    if (FAILED(hr)) {
        // The stream does not start: put back what the start changed.
        if (capture) noisePrint.Finalize();
        m_bCaptureMode = false;
        settings.streaming = false;
        PostPageNotification(NotifyStreamStopped);
        return hr;
    }
    perceptual.Setup(sampleRate, frameSize / 2, m_engine.PrevPower(), m_engine.PrevGain());
    return S_OK;
}

void CRestorationFilter::ReleaseOutputSample() {
    if (m_pOutSample) {
        m_pOutSample->Release();
        m_pOutSample = nullptr;
    }
    m_pBlock = m_pWrite = nullptr;
    m_bNeedOutput = true;
}

HRESULT CRestorationFilter::OpenOutputSample(IMediaSample* pInput) {
    IMediaSample* pOut = nullptr;
    HRESULT hr = pInput ? InitializeOutputSample(pInput, &pOut)
                        : m_pOutput->GetDeliveryBuffer(&pOut, nullptr, nullptr, 0);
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

HRESULT CRestorationFilter::Receive(IMediaSample* pSample) {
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

HRESULT CRestorationFilter::DeliverBlock() {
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
    const HRESULT hr = m_pOutput->Deliver(m_pOutSample);
    m_bSampleSkipped = false;
    ReleaseOutputSample();
    m_bFirstBlock = false;
    return hr;
}

HRESULT CRestorationFilter::DeliverPartialBlock() {
    const LONG cbBlock = m_nBlock * m_cbValue;
    const LONG cbFull = cbBlock + m_cbOverlap;
    const LONG filled = static_cast<LONG>(m_pWrite - m_pBlock);
    std::memset(m_pWrite, 0, static_cast<size_t>(cbFull - filled));
    m_pOutSample->SetActualDataLength(cbBlock);
    ProcessOutputSample(m_pOutSample);
    m_pOutSample->SetActualDataLength(filled);
    m_pOutput->Deliver(m_pOutSample);
    m_bSampleSkipped = false;
    ReleaseOutputSample();
    return S_OK;
}

HRESULT CRestorationFilter::EndOfStream() {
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
    return CTransformFilter::EndOfStream();
}

HRESULT CRestorationFilter::ProcessOutputSample(IMediaSample* pOutSample) {
    BYTE* pBuffer = nullptr;
    pOutSample->GetPointer(&pBuffer);
    const LONG length = pOutSample->GetActualDataLength();
    const size_t blockValues = static_cast<size_t>(length + m_cbOverlap) / m_cbValue;
    const size_t outValues = static_cast<size_t>(length) / m_cbValue;

    CAutoLock lock(&m_csSettings);
    float* work = m_engine.Work();
    if (m_cbValue == 2)
        Pcm16ToFloat(reinterpret_cast<const int16_t*>(pBuffer), work, blockValues);
    else
        std::memcpy(work, pBuffer, blockValues * sizeof(float));

    m_engine.ProcessBlock(settings, noisePrint, m_bFirstBlock);

    if (!m_bCaptureMode) {
        if (m_cbValue == 2) {
            auto* out = reinterpret_cast<int16_t*>(pBuffer);
            if (settings.keepOnlyNoise)
                RemovedToPcm16(work, out, outValues);
            else
                FloatToPcm16(work, out, outValues);
        } else {
            auto* out = reinterpret_cast<float*>(pBuffer);
            if (settings.keepOnlyNoise)
                RemovedToFloat(work, out, outValues);
            else
                std::memcpy(out, work, outValues * sizeof(float));
        }
        // The start of a stream has no earlier frames to complete its overlap-add.
        if (m_bFirstBlock)
            std::memset(pBuffer, 0,
                        std::min<size_t>(static_cast<size_t>(m_nFrameSize) * m_cbValue / 8,
                                         static_cast<size_t>(length)));
    }
    return S_OK;
}
