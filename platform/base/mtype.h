// CMediaType: an AM_MEDIA_TYPE that owns its format block, and the helpers that free,
// copy and create media types in task memory.
#pragma once

#include "strmif.h"
#include "uuids.h"

// Releases the format block and the pUnk of a media type; the struct itself stays.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a media type created in task memory (by CreateMediaType or an enumerator).
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// Deep copy into pmtTarget, which must not own a format block; E_OUTOFMEMORY leaves it empty.
HRESULT CopyMediaType(AM_MEDIA_TYPE* pmtTarget, const AM_MEDIA_TYPE* pmtSource);
// A deep copy in task memory, or null when memory runs out.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* pSrc);

class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    explicit CMediaType(const GUID* majortype);
    CMediaType(const AM_MEDIA_TYPE& type, HRESULT* phr = nullptr);
    CMediaType(const CMediaType& type, HRESULT* phr = nullptr);
    ~CMediaType();

    CMediaType& operator=(const CMediaType& type);
    CMediaType& operator=(const AM_MEDIA_TYPE& type);
    // Equal when major type, subtype, format type, format size and format bytes agree.
    bool operator==(const CMediaType& rt) const;
    bool operator!=(const CMediaType& rt) const { return !(*this == rt); }

    HRESULT Set(const CMediaType& rt);
    HRESULT Set(const AM_MEDIA_TYPE& rt);
    BOOL IsValid() const;

    const GUID* Type() const { return &majortype; }
    void SetType(const GUID* ptype) { majortype = *ptype; }
    const GUID* Subtype() const { return &subtype; }
    void SetSubtype(const GUID* ptype) { subtype = *ptype; }
    BOOL IsFixedSize() const { return bFixedSizeSamples; }
    BOOL IsTemporalCompressed() const { return bTemporalCompression; }
    ULONG GetSampleSize() const;
    void SetSampleSize(ULONG sz);
    void SetVariableSize();
    void SetTemporalCompression(BOOL bCompressed);

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    void SetFormatType(const GUID* pformattype) { formattype = *pformattype; }
    const GUID* FormatType() const { return &formattype; }
    // Copies cb bytes into a format block of its own; false when memory runs out.
    BOOL SetFormat(const BYTE* pformat, ULONG length);
    void ResetFormatBuffer();
    // A zeroed format block of the given size (replacing any other), or null.
    BYTE* AllocFormatBuffer(ULONG length);
    // Resizes keeping the leading bytes, or null (the old block stays).
    BYTE* ReallocFormatBuffer(ULONG length);

    void InitMediaType();
    // True when major type or subtype is GUID_NULL, or the format type is GUID_NULL.
    BOOL IsPartiallySpecified() const;
    // True when every field fixed in ppartial (not GUID_NULL) agrees with this type.
    BOOL MatchesPartial(const CMediaType* ppartial) const;
};
