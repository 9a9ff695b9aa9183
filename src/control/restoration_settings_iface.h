// IRestorationSettings: the filter's private interface through which the property page
// reads and changes the settings. Its identifier differs between the two builds.
#pragma once

#include "unknwn.h"

struct IRestorationSettings : public IUnknown {
    STDMETHOD(SetNotifyWindow)(HWND window, int32_t id) PURE;
    STDMETHOD(GetRule)(int8_t* rule) PURE;
    STDMETHOD(SetRule)(int8_t rule) PURE;
    STDMETHOD(GetFrameSize)(int32_t* frameSize) PURE;
    STDMETHOD(SetFrameSize)(int32_t frameSize) PURE;
    STDMETHOD(GetWindowType)(int8_t* windowType) PURE;
    STDMETHOD(SetWindowType)(int8_t windowType) PURE;
    STDMETHOD(GetOverlap)(int8_t* percent) PURE;
    STDMETHOD(SetOverlap)(int8_t percent) PURE;
    STDMETHOD(GetNoiseOverestimation)(float* factor) PURE;
    STDMETHOD(SetNoiseOverestimation)(float factor) PURE;
    STDMETHOD(GetCaptureNoisePrint)(uint8_t* capture) PURE;
    STDMETHOD(SetCaptureNoisePrint)(uint8_t capture) PURE;
    STDMETHOD(GetKeepOnlyNoise)(uint8_t* keep) PURE;
    STDMETHOD(SetKeepOnlyNoise)(uint8_t keep) PURE;
    STDMETHOD(GetEmsrAlpha)(float* alpha) PURE;
    STDMETHOD(SetEmsrAlpha)(float alpha) PURE;
    STDMETHOD(GetStreaming)(uint8_t* streaming) PURE;
    STDMETHOD(GetNoisePrintInfo)(uint8_t* present, int32_t* frameSize) PURE;
    STDMETHOD(ResetNoisePrint)() PURE;
    STDMETHOD(GetStereo)(uint8_t* stereo) PURE;
    STDMETHOD(GetBandOverestimation)(int32_t band, float* factor) PURE;
    STDMETHOD(SetBandOverestimation)(int8_t band, float factor) PURE;

protected:
    ~IRestorationSettings() = default;
};
