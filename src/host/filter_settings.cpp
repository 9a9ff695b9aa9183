// IRestorationSettings: every call holds the settings lock for its whole body, so a
// change lands between two blocks.
#include <algorithm>
#include <cmath>

#include "host/vidivo.h"

namespace {

// Callers number the bands from 1; the factor array is indexed with band - 1.
inline bool ValidBand(int band) { return band >= 1 && band <= BarkBandCount; }

// A getter: the value read under the settings lock into the caller's variable.
template <class T, class V>
HRESULT ReadUnderLock(CCritSec* lock, T* out, const V& value) {
    if (!out) return E_POINTER;
    // value refers to the live field, so it is read after the lock is taken. Passed by value, it
    // would be copied before that.
    CAutoLock guard(lock);
    *out = static_cast<T>(value);
    return S_OK;
}

}  // namespace

// An id of 0 ends the notifications and drops the window, whatever handle comes with it; the page
// does this when it disconnects or its dialog is destroyed. Id and window change under one lock,
// so a reader holding it sees a matching pair.
STDMETHODIMP CRestorationFilter::SetNotifyWindow(HWND window, int32_t id) {
    CAutoLock lock(&m_csSettings);
    runtime.notifyId = id;
    runtime.notifyWindow = id != 0 ? window : nullptr;
    return S_OK;
}

STDMETHODIMP CRestorationFilter::GetRule(int8_t* rule) {
    return ReadUnderLock(&m_csSettings, rule, settings.rule);
}

STDMETHODIMP CRestorationFilter::SetRule(int8_t rule) {
    CAutoLock lock(&m_csSettings);
    // Stored without a range check; the page checks its list index before calling.
    settings.rule = rule;
    // Marks the object as changed, so that a host asking whether it needs saving is told so.
    SetDirty(TRUE);
    return S_OK;
}

STDMETHODIMP CRestorationFilter::GetFrameSize(int32_t* frameSize) {
    return ReadUnderLock(&m_csSettings, frameSize, settings.frameSize);
}

// A running stream keeps the geometry it started with; a change made meanwhile takes
// effect at the next stream start.
STDMETHODIMP CRestorationFilter::SetFrameSize(int32_t frameSize) {
    CAutoLock lock(&m_csSettings);
    // The hop and overlap count are left as they were, so the percentage shifts: hop 512 is 75 %
    // of overlap at 2048 but reads as 87 % at 4096. A caller that wants to keep the percentage
    // calls SetOverlap afterwards, as the page does.
    settings.frameSize = std::clamp(frameSize, MinFrameSize, MaxFrameSize);
    SetDirty(TRUE);
    return S_OK;
}

STDMETHODIMP CRestorationFilter::GetWindowType(int8_t* windowType) {
    return ReadUnderLock(&m_csSettings, windowType, settings.windowType);
}

STDMETHODIMP CRestorationFilter::SetWindowType(int8_t windowType) {
    CAutoLock lock(&m_csSettings);
    settings.windowType = windowType;
    SetDirty(TRUE);
    return S_OK;
}

STDMETHODIMP CRestorationFilter::GetOverlap(int8_t* percent) {
    if (!percent) return E_POINTER;
    // The percentage is not stored but worked out from frame size and hop, which must therefore be
    // read under the same lock.
    CAutoLock lock(&m_csSettings);
    *percent = static_cast<int8_t>(GeometryToOverlap(settings.frameSize, settings.hop));
    return S_OK;
}

STDMETHODIMP CRestorationFilter::SetOverlap(int8_t percent) {
    CAutoLock lock(&m_csSettings);
    // The upper limit of 98 also keeps the divisor 100 - percent at 2 or more, and the overlap
    // count at 50 or less, which fits its byte.
    if (percent < MinOverlapPercent || percent > MaxOverlapPercent) return E_INVALIDARG;
    // Uses the frame size in force now, so a new size has to be set before the overlap.
    const OverlapGeometry g = OverlapToGeometry(percent, settings.frameSize);
    settings.hop = g.hop;
    settings.overlapCount = g.overlapCount;
    SetDirty(TRUE);
    return S_OK;
}

STDMETHODIMP CRestorationFilter::GetNoiseOverestimation(float* factor) {
    return ReadUnderLock(&m_csSettings, factor, settings.noiseOverestimation);
}

// The factor scales the noise every rule reads: one that is negative or not a number
// would turn the output into noise or silence of undefined values, so it is refused.
STDMETHODIMP CRestorationFilter::SetNoiseOverestimation(float factor) {
    if (!std::isfinite(factor) || factor < 0.0f) return E_INVALIDARG;
    CAutoLock lock(&m_csSettings);
    settings.noiseOverestimation = factor;
    // The factor is held twice: in the settings for the getter and the saved record, and in the
    // noise print. Both are set under one lock so that they agree, and ApplyFactors runs once the
    // new value is in place.
    noisePrint.overallFactor = factor;
    noisePrint.ApplyFactors();
    SetDirty(TRUE);
    return S_OK;
}

STDMETHODIMP CRestorationFilter::GetCaptureNoisePrint(uint8_t* capture) {
    return ReadUnderLock(&m_csSettings, capture, settings.captureNoisePrint);
}

STDMETHODIMP CRestorationFilter::SetCaptureNoisePrint(uint8_t capture) {
    CAutoLock lock(&m_csSettings);
    settings.captureNoisePrint = capture != 0;
    SetDirty(TRUE);
    return S_OK;
}

STDMETHODIMP CRestorationFilter::GetKeepOnlyNoise(uint8_t* keep) {
    return ReadUnderLock(&m_csSettings, keep, settings.keepOnlyNoise);
}

STDMETHODIMP CRestorationFilter::SetKeepOnlyNoise(uint8_t keep) {
    CAutoLock lock(&m_csSettings);
    settings.keepOnlyNoise = keep != 0;
    SetDirty(TRUE);
    return S_OK;
}

STDMETHODIMP CRestorationFilter::GetEmsrAlpha(float* alpha) {
    return ReadUnderLock(&m_csSettings, alpha, settings.emsrAlpha);
}

// Any number is stored; not-a-number and infinities, which no rule can use, are refused.
STDMETHODIMP CRestorationFilter::SetEmsrAlpha(float alpha) {
    // The page's slider covers 0.1 to 0.999, but that range is not enforced here.
    if (!std::isfinite(alpha)) return E_INVALIDARG;
    CAutoLock lock(&m_csSettings);
    settings.emsrAlpha = alpha;
    SetDirty(TRUE);
    return S_OK;
}

STDMETHODIMP CRestorationFilter::GetStreaming(uint8_t* streaming) {
    return ReadUnderLock(&m_csSettings, streaming, runtime.streaming);
}

STDMETHODIMP CRestorationFilter::GetNoisePrintInfo(uint8_t* present, int32_t* frameSize) {
    // Both pointers are checked before anything is written, so a failed call leaves both variables
    // untouched.
    if (!present || !frameSize) return E_POINTER;
    // One lock covers both reads, so the flag and the size belong together.
    CAutoLock lock(&m_csSettings);
    *present = runtime.noisePrintPresent;
    *frameSize = runtime.noisePrintFrameSize;
    return S_OK;
}

STDMETHODIMP CRestorationFilter::ResetNoisePrint() {
    CAutoLock lock(&m_csSettings);
    noisePrint.Reset(NoisePrintCapacity);
    // The reported frame size is not cleared, so it means something only while the present flag is
    // set; the page shows it only then.
    runtime.noisePrintPresent = false;
    return S_OK;
}

STDMETHODIMP CRestorationFilter::GetStereo(uint8_t* stereo) {
    return ReadUnderLock(&m_csSettings, stereo, runtime.stereo);
}

STDMETHODIMP CRestorationFilter::GetBandOverestimation(int32_t band, float* factor) {
    if (!factor) return E_POINTER;
    if (!ValidBand(band)) return E_INVALIDARG;
    CAutoLock lock(&m_csSettings);
    *factor = noisePrint.bandOverestimation[band - 1];
    return S_OK;
}

STDMETHODIMP CRestorationFilter::SetBandOverestimation(int8_t band, float factor) {
    if (!ValidBand(band)) return E_INVALIDARG;
    CAutoLock lock(&m_csSettings);
    // The noise print decides whether the factor is acceptable. If it refuses, the caller gets
    // E_INVALIDARG and the object is not marked as changed.
    if (!noisePrint.ApplyBandFactor(band, factor)) return E_INVALIDARG;
    SetDirty(TRUE);
    return S_OK;
}
