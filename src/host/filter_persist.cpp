// The settings record that a host saves with its graph: 32 fields after the version.
#include <cmath>
#include <cstdint>

#include "host/vidivo.h"

namespace {

constexpr int RecordFields = 32;

// A factor or alpha as the record keeps it: thousandths, truncated toward zero.
int Thousandths(float value) {
    const float scaled = value * 1000.0f;
    if (!(scaled == scaled)) return 0;
    if (scaled >= 2147483520.0f) return INT32_MAX;
    if (scaled <= -2147483648.0f) return INT32_MIN;
    return static_cast<int>(scaled);
}

// A record is outside input: restore only a geometry that a stream can run with.
bool RunnableGeometry(int frameSize, int hop, int overlapCount) {
    // The count is kept in a byte, and one beyond it would overflow the block arithmetic.
    if (overlapCount < 1 || overlapCount > INT8_MAX) return false;
    BlockGeometry g;
    if (FAILED(ComputeBlockGeometry(frameSize, hop, overlapCount, sizeof(float), &g))) return false;
    const int percent = GeometryToOverlap(frameSize, hop);
    return percent >= MinOverlapPercent && percent <= MaxOverlapPercent &&
           (g.nBlock + g.nTail) * g.cbValue <= OutputBufferSize;
}

}  // namespace

int CRestorationFilter::SizeMax() { return RecordFields * static_cast<int>(kPersistIntBytes); }

HRESULT CRestorationFilter::WriteToStream(IStream* pStream) {
    CAutoLock lock(&m_csSettings);
    const int fields[] = {settings.rule,
                          settings.frameSize,
                          settings.windowType,
                          settings.hop,
                          settings.overlapCount,
                          Thousandths(settings.noiseOverestimation),
                          Thousandths(settings.emsrAlpha)};
    for (int value : fields) {
        HRESULT hr = WriteInt(pStream, value);
        if (FAILED(hr)) return hr;
    }
    for (float factor : noisePrint.bandOverestimation) {
        HRESULT hr = WriteInt(pStream, Thousandths(factor));
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Fields are stored as they are read, so a record cut short keeps what came before the
// cut. A geometry no stream could run with or a negative factor fails the load with
// VFW_E_INVALID_FILE_FORMAT and is not stored; alpha is stored as it comes, as the
// settings interface stores it.
HRESULT CRestorationFilter::ReadFromStream(IStream* pStream) {
    CAutoLock lock(&m_csSettings);
    HRESULT hr = S_OK;
    const int rule = ReadInt(pStream, hr);
    settings.rule = static_cast<int8_t>(rule);
    if (FAILED(hr)) return hr;
    const int frameSize = ReadInt(pStream, hr);
    if (FAILED(hr)) return hr;
    const int windowType = ReadInt(pStream, hr);
    settings.windowType = static_cast<int8_t>(windowType);
    if (FAILED(hr)) return hr;
    const int hop = ReadInt(pStream, hr);
    if (FAILED(hr)) return hr;
    const int overlapCount = ReadInt(pStream, hr);
    if (FAILED(hr)) return hr;
    // A running stream keeps its geometry: the fields are read and dropped.
    if (!runtime.streaming) {
        if (!RunnableGeometry(frameSize, hop, overlapCount)) return VFW_E_INVALID_FILE_FORMAT;
        settings.frameSize = frameSize;
        settings.hop = hop;
        settings.overlapCount = static_cast<int8_t>(overlapCount);
    }

    const float noise = static_cast<float>(ReadInt(pStream, hr)) * 0.001f;
    if (FAILED(hr)) return hr;
    if (noise < 0.0f) return VFW_E_INVALID_FILE_FORMAT;
    settings.noiseOverestimation = noise;

    const float alpha = static_cast<float>(ReadInt(pStream, hr)) * 0.001f;
    if (FAILED(hr)) return hr;
    settings.emsrAlpha = alpha;

    for (float& factor : noisePrint.bandOverestimation) {
        const float value = static_cast<float>(ReadInt(pStream, hr)) * 0.001f;
        if (FAILED(hr)) return hr;
        if (value < 0.0f) return VFW_E_INVALID_FILE_FORMAT;
        factor = value;
    }
    return S_OK;
}
