// Stream start and stop, and the filter's side of the streaming core: output samples,
// delivery, and the engine run under the settings with the noise print.
#include "host/vidivo.h"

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
    if ((geometry.nBlock + geometry.nTail) * geometry.cbValue > OutputBufferSize)
        return E_INVALIDARG;
    hr = m_core.Start(geometry);
    if (FAILED(hr)) return hr;

    {
        CAutoLock lock(&m_csSettings);
        m_nFrameSize = geometry.frameSize;
        m_bCaptureMode = capture;
        runtime.streaming = true;
    }
    PostPageNotification(NotifyStreamStarted);

    CAutoLock lock(&m_csSettings);
    if (capture) noisePrint.BeginCapture(frameSize / 2);
    hr = m_engine.Configure(geometry, capture, noisePrint.scaledSpectrum.data(), &perceptual);
    if (FAILED(hr)) {
        // The stream does not start: put back what the start changed.
        if (capture) noisePrint.Finalize();
        m_core.Stop();
        m_bCaptureMode = false;
        runtime.streaming = false;
        PostPageNotification(NotifyStreamStopped);
        return hr;
    }
    perceptual.Setup(sampleRate, frameSize / 2, m_engine.PrevPower(), m_engine.PrevGain());
    return S_OK;
}

HRESULT CRestorationFilter::StopStreaming() {
    m_core.Stop();
    {
        CAutoLock lock(&m_csSettings);
        runtime.streaming = false;
        if (m_bCaptureMode) {
            // An empty capture brings the previous print back and leaves file and status alone.
            if (noisePrint.Finalize()) {
                runtime.noisePrintPresent = true;
                runtime.noisePrintFrameSize = m_nFrameSize;
                if (PrepareSaveDirectory(printPlaces)) noisePrint.Save(printPlaces.saveDirectory);
            }
            settings.captureNoisePrint = false;
            m_bCaptureMode = false;
        }
    }
    PostPageNotification(NotifyStreamStopped);
    return S_OK;
}

HRESULT CRestorationFilter::Receive(IMediaSample* pSample) { return m_core.Receive(pSample); }

HRESULT CRestorationFilter::EndOfStream() {
    m_core.EndOfStream();
    return CTransformFilter::EndOfStream();
}

HRESULT CRestorationFilter::GetOutputSample(IMediaSample* pInput, IMediaSample** ppOut) {
    return pInput ? InitializeOutputSample(pInput, ppOut)
                  : m_pOutput->GetDeliveryBuffer(ppOut, nullptr, nullptr, 0);
}

HRESULT CRestorationFilter::DeliverDownstream(IMediaSample* pOut) {
    const HRESULT hr = m_pOutput->Deliver(pOut);
    m_bSampleSkipped = false;
    return hr;
}

BlockParameters CRestorationFilter::ProcessBlock(FrameEngine& engine, bool firstBlock) {
    CAutoLock lock(&m_csSettings);
    const BlockParameters parameters = ToBlockParameters(settings);
    engine.ProcessBlock(parameters, noisePrint, firstBlock);
    settings.previousRule = engine.PreviousRule();
    return parameters;
}
