// The restoration filter as the media graph sees it: a transform filter whose input and
// output carry the same uncompressed audio, with the private settings interface, a
// property page and stream persistence.
#pragma once

#include <string>

#include "control/notifications.h"
#include "control/restoration_settings_iface.h"
#include "control/settings.h"
#include "host/runtime_state.h"
#include "print/print_places.h"
#include "ocidl.h"
#include "print/noise_print.h"
#include "pstream.h"
#include "rules/perceptual_model.h"
#include "signal/frames.h"
#include "signal/streaming_core.h"
#include "streams.h"

// Output buffers asked of the allocator: room for the largest block any setting gives.
inline constexpr LONG OutputBufferSize = 147456;

class CRestorationFilter : public CTransformFilter,
                           public IRestorationSettings,
                           public ISpecifyPropertyPages,
                           public CPersistStream,
                           private StreamingCoreOwner {
public:
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist, for the filter and the stream persistence alike.
    STDMETHODIMP GetClassID(CLSID* pClsID) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pPages) override;

    // Media type negotiation and buffers.
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;

    // Streaming: the entry points of the streaming core.
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;

    // IRestorationSettings
    STDMETHODIMP SetNotifyWindow(HWND window, int32_t id) override;
    STDMETHODIMP GetRule(int8_t* rule) override;
    STDMETHODIMP SetRule(int8_t rule) override;
    STDMETHODIMP GetFrameSize(int32_t* frameSize) override;
    STDMETHODIMP SetFrameSize(int32_t frameSize) override;
    STDMETHODIMP GetWindowType(int8_t* windowType) override;
    STDMETHODIMP SetWindowType(int8_t windowType) override;
    STDMETHODIMP GetOverlap(int8_t* percent) override;
    STDMETHODIMP SetOverlap(int8_t percent) override;
    STDMETHODIMP GetNoiseOverestimation(float* factor) override;
    STDMETHODIMP SetNoiseOverestimation(float factor) override;
    STDMETHODIMP GetCaptureNoisePrint(uint8_t* capture) override;
    STDMETHODIMP SetCaptureNoisePrint(uint8_t capture) override;
    STDMETHODIMP GetKeepOnlyNoise(uint8_t* keep) override;
    STDMETHODIMP SetKeepOnlyNoise(uint8_t keep) override;
    STDMETHODIMP GetEmsrAlpha(float* alpha) override;
    STDMETHODIMP SetEmsrAlpha(float alpha) override;
    STDMETHODIMP GetStreaming(uint8_t* streaming) override;
    STDMETHODIMP GetNoisePrintInfo(uint8_t* present, int32_t* frameSize) override;
    STDMETHODIMP ResetNoisePrint() override;
    STDMETHODIMP GetStereo(uint8_t* stereo) override;
    STDMETHODIMP GetBandOverestimation(int32_t band, float* factor) override;
    STDMETHODIMP SetBandOverestimation(int8_t band, float factor) override;

    // Posts (never sends) a WM_COMMAND with the code to the registered page window.
    HRESULT PostPageNotification(int32_t code);

    // Persistence of the settings record.
    HRESULT WriteToStream(IStream* pStream) override;
    HRESULT ReadFromStream(IStream* pStream) override;
    int SizeMax() override;

    // The directory the noise print file is read from and written to.
    const std::string& ModuleDirectory() const { return moduleDirectory; }

private:
    CRestorationFilter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CRestorationFilter() override;

    // StreamingCoreOwner
    HRESULT GetOutputSample(IMediaSample* pInput, IMediaSample** ppOut) override;
    HRESULT DeliverDownstream(IMediaSample* pOut) override;
    BlockParameters ProcessBlock(FrameEngine& engine, bool firstBlock) override;

    // Guards the settings, the runtime state (with the notification registration), the
    // noise print and the perceptual model.
    CCritSec m_csSettings;
    RestorationSettings settings;
    FilterRuntimeState runtime;
    NoisePrint noisePrint;
    PerceptualModel perceptual;
    FrameEngine m_engine;
    StreamingCore m_core{*this, m_engine};

    // Negotiated format.
    int32_t sampleRate = 0;
    int32_t m_cbValue = 0;
    int32_t channelCount = 0;

    // The stream's frame size and whether it captures, fixed at stream start; the noise
    // print is finished with them when the stream stops.
    int32_t m_nFrameSize = 0;
    bool m_bCaptureMode = false;

    std::string moduleDirectory;
    // Where the print was read from and where a capture goes (the user's folder when the
    // module's directory cannot be written).
    PrintPlaces printPlaces;
};
