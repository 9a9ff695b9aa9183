// Stream persistence for objects that save a record of integers: the IPersistStream base
// and the fixed-width field form that it writes.
#pragma once

#include <atomic>

#include "persist.h"

// One field: the value as "%011d " in UTF-16 code units, 24 bytes.
constexpr ULONG kPersistIntChars = 12;
constexpr ULONG kPersistIntBytes = kPersistIntChars * sizeof(WCHAR);

// Writes one field. A stream that takes fewer than the 24 bytes without an error gives
// STG_E_MEDIUMFULL.
HRESULT WriteInt(IStream* pStream, int n);

// Reads one field: an optional leading '-', decimal digits, then a space, tab, CR, LF or
// zero code unit, which is consumed. Any other code unit, or a value outside the signed
// 32-bit range, gives VFW_E_INVALID_FILE_FORMAT; a failing stream read gives the stream's
// error; the end of the stream inside a field gives VFW_E_INVALID_FILE_FORMAT as well
// (a cut record is a malformed one). A failed read returns 0.
int ReadInt(IStream* pStream, HRESULT& hr);

// The persistence half of a COM object. GetClassID and the IUnknown methods are left to
// the owning object, which answers them once for all its interfaces.
class CPersistStream : public IPersistStream {
public:
    CPersistStream(IUnknown* punk, HRESULT* phr);
    virtual ~CPersistStream();

    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream* pStm) override;
    STDMETHODIMP Save(IStream* pStm, BOOL fClearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* pcbSize) override;

    // Marks the persistent state changed (or not); returns S_OK.
    HRESULT SetDirty(BOOL fDirty) {
        mPS_fDirty = fDirty;
        return S_OK;
    }

    // The record after the version field; the defaults write and read nothing.
    virtual HRESULT WriteToStream(IStream* pStream);
    virtual HRESULT ReadFromStream(IStream* pStream);
    // Bytes of the record after the version field.
    virtual int SizeMax() { return 0; }
    // The version written first; Load stores what it read in mPS_dwFileVersion.
    virtual DWORD GetSoftwareVersion() { return 0; }

protected:
    int mPS_dwFileVersion = 0;
    // Set by the settings thread, read and cleared by the host's: atomic.
    std::atomic<BOOL> mPS_fDirty{FALSE};
};
