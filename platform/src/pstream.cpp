// IPersistStream for objects that save a record of integers, in fixed-width fields.
#include "pstream.h"

#include <cstdio>

// Writes n as zero-padded decimal text, each character widened to WCHAR, with no terminator in the
// stream. The width of 11 includes the sign, so -5 becomes "-0000000005 " and INT32_MIN still fits
// exactly; the trailing space is the separator at which ReadInt stops.
HRESULT WriteInt(IStream* pStream, int n) {
    if (!pStream) return E_POINTER;
    char text[kPersistIntChars + 1];
    std::snprintf(text, sizeof text, "%011d ", n);
    WCHAR field[kPersistIntChars];
    for (ULONG i = 0; i < kPersistIntChars; ++i) field[i] = static_cast<WCHAR>(text[i]);
    ULONG written = 0;
    HRESULT hr = pStream->Write(field, kPersistIntBytes, &written);
    // A stream may report success after a short write, so the count decides whether the whole
    // field went out.
    if (SUCCEEDED(hr) && written != kPersistIntBytes) hr = STG_E_MEDIUMFULL;
    return hr;
}

int ReadInt(IStream* pStream, HRESULT& hr) {
    if (!pStream) {
        hr = E_POINTER;
        return 0;
    }
    bool negative = false;
    bool first = true;
    long long value = 0;
    for (;;) {
        WCHAR c = 0;
        ULONG got = 0;
        hr = pStream->Read(&c, sizeof c, &got);
        if (FAILED(hr)) return 0;
        // At the end of a stream Read can succeed with fewer bytes, so the count is what reveals a
        // field cut short.
        if (got != sizeof c) {
            hr = VFW_E_INVALID_FILE_FORMAT;
            return 0;
        }
        if (first && c == u'-') {
            negative = true;
        } else if (c >= u'0' && c <= u'9') {
            value = value * 10 + (c - u'0');
            // Stop before the value leaves the signed 32-bit range (the magnitude of
            // INT32_MIN is one more than INT32_MAX).
            if (value > 2147483648LL || (!negative && value > 2147483647LL)) {
                hr = VFW_E_INVALID_FILE_FORMAT;
                return 0;
            }
        } else if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0) {
            hr = S_OK;
            // The magnitude is negated as a 64-bit number, so 2147483648 becomes INT32_MIN without
            // overflow.
            return static_cast<int>(negative ? -value : value);
        } else {
            hr = VFW_E_INVALID_FILE_FORMAT;
            return 0;
        }
        first = false;
    }
}

CPersistStream::CPersistStream(IUnknown*, HRESULT*) {}
CPersistStream::~CPersistStream() = default;

STDMETHODIMP CPersistStream::IsDirty() { return mPS_fDirty ? S_OK : S_FALSE; }

STDMETHODIMP CPersistStream::Load(IStream* pStm) {
    if (!pStm) return E_POINTER;
    HRESULT hr;
    // The version is stored before ReadFromStream runs, so an override can choose its layout by
    // it.
    mPS_dwFileVersion = ReadInt(pStm, hr);
    if (FAILED(hr)) return hr;
    return ReadFromStream(pStm);
}

STDMETHODIMP CPersistStream::Save(IStream* pStm, BOOL fClearDirty) {
    if (!pStm) return E_POINTER;
    HRESULT hr = WriteInt(pStm, static_cast<int>(GetSoftwareVersion()));
    if (FAILED(hr)) return hr;
    hr = WriteToStream(pStm);
    if (FAILED(hr)) return hr;
    // Reached only when both writes succeeded; a failed save leaves the dirty flag as it was.
    mPS_fDirty = !fClearDirty;
    return S_OK;
}

STDMETHODIMP CPersistStream::GetSizeMax(ULARGE_INTEGER* pcbSize) {
    if (!pcbSize) return E_POINTER;
    pcbSize->QuadPart =
        static_cast<ULONGLONG>(kPersistIntBytes) + static_cast<ULONGLONG>(SizeMax());
    return S_OK;
}

HRESULT CPersistStream::WriteToStream(IStream*) { return S_OK; }
HRESULT CPersistStream::ReadFromStream(IStream*) { return S_OK; }
