// IRestorationSettings: the filter's private interface through which the property page
// reads and changes the settings. Its identifier differs between the two builds.
//
// Every method holds the filter's settings lock for its whole body, so a change lands
// between two processed blocks. Getters return E_POINTER for a null out-pointer and S_OK
// otherwise. Every setter marks the filter's saved state dirty when it succeeds, except
// SetNotifyWindow and ResetNoisePrint; a refused call changes nothing, not even that.
// Switches travel as bytes: 0 off, anything else on; getters return 0 or 1.
#pragma once

#include "unknwn.h"

struct IRestorationSettings : public IUnknown {
    // The window that the filter posts its stream notifications to (control/notifications.h),
    // with `id` in the message's low word. Id 0 forgets the window. Always S_OK.
    STDMETHOD(SetNotifyWindow)(HWND window, int32_t id) PURE;

    // The suppression rule, an index into the rule table (0 to 24). Any value is stored;
    // the engine leaves the spectrum alone for one outside the table. Always S_OK.
    STDMETHOD(GetRule)(int8_t* rule) PURE;
    STDMETHOD(SetRule)(int8_t rule) PURE;

    // The frame size in values (interleaved channels counted). Clamped to 1024 to 16384, not
    // rounded; a stream start refuses a size that is not a power of two. The hop is left as
    // it was, so SetOverlap must follow. A running stream keeps its size until the next
    // start. Always S_OK.
    STDMETHOD(GetFrameSize)(int32_t* frameSize) PURE;
    STDMETHOD(SetFrameSize)(int32_t frameSize) PURE;

    // The analysis window: 0 Hanning, 1 Blackman, 2 Blackman-Harris. Any value is stored;
    // for one outside these the engine keeps the window it used last. Always S_OK.
    STDMETHOD(GetWindowType)(int8_t* windowType) PURE;
    STDMETHOD(SetWindowType)(int8_t windowType) PURE;

    // The overlap of successive frames in percent, 40 to 98. Setting it derives the hop and
    // the overlap count from the current frame size; outside 40 to 98 it returns
    // E_INVALIDARG. Reading it derives the percentage from the frame size and the hop,
    // (frameSize - hop) * 100 / frameSize truncated, so it reads back the value set as long
    // as the frame size has not changed since.
    STDMETHOD(GetOverlap)(int8_t* percent) PURE;
    STDMETHOD(SetOverlap)(int8_t percent) PURE;

    // The overall noise overestimation, a linear power factor (the page offers -6.0 to
    // +6.2 dB, 0.25 to 4.17). Setting it rescales the noise print at once. A negative
    // factor, NaN or an infinity returns E_INVALIDARG.
    STDMETHOD(GetNoiseOverestimation)(float* factor) PURE;
    STDMETHOD(SetNoiseOverestimation)(float factor) PURE;

    // "Get noiseprint": the next stream averages its frames into a new noise print instead
    // of cleaning them. Read at stream start; the switch goes off when such a stream
    // stops. Always S_OK.
    STDMETHOD(GetCaptureNoisePrint)(uint8_t* capture) PURE;
    STDMETHOD(SetCaptureNoisePrint)(uint8_t capture) PURE;

    // "Keep only noise": the output is what the rule removed. Always S_OK.
    STDMETHOD(GetKeepOnlyNoise)(uint8_t* keep) PURE;
    STDMETHOD(SetKeepOnlyNoise)(uint8_t keep) PURE;

    // The smoothing constant of the Ephraim-Malah rules and the perceptual EMSR and Wolfe
    // variants (the page offers 0.1 to 0.999). Any finite value is stored; NaN and the
    // infinities return E_INVALIDARG.
    STDMETHOD(GetEmsrAlpha)(float* alpha) PURE;
    STDMETHOD(SetEmsrAlpha)(float alpha) PURE;

    // 1 from a stream's start until its stop.
    STDMETHOD(GetStreaming)(uint8_t* streaming) PURE;

    // Whether a noise print is in force, and the frame size in values (twice its bins) of
    // the stream it was captured from; the size stays after a reset. E_POINTER when either
    // pointer is null.
    STDMETHOD(GetNoisePrintInfo)(uint8_t* present, int32_t* frameSize) PURE;

    // Empties the noise print in memory: 8192 bins of 1e-10, every band factor
    // back to 1.0; the overall overestimation stays and the file on disk is not touched.
    // Not dirty. Always S_OK.
    STDMETHOD(ResetNoisePrint)() PURE;

    // 1 when the media type last set on a pin has two channels.
    STDMETHOD(GetStereo)(uint8_t* stereo) PURE;

    // The overestimation of one of the 25 bark bands (1 to 25), a linear power factor (the
    // page offers -4.0 to +4.2 dB, 0.40 to 2.63), applied over that band's bins on top of
    // the overall one. A band outside 1 to 25 returns E_INVALIDARG (a null factor pointer
    // E_POINTER first); so does a factor that is negative, NaN or infinite.
    STDMETHOD(GetBandOverestimation)(int32_t band, float* factor) PURE;
    STDMETHOD(SetBandOverestimation)(int8_t band, float factor) PURE;

protected:
    ~IRestorationSettings() = default;
};
