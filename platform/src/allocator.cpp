// Media samples and the allocators that hand them out: the base allocator's free list and
// the memory allocator that owns the buffers.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "amfilter.h"

// ---------------------------------------------------------------------------------------
CMediaSample::CMediaSample(const char*, CBaseAllocator* pAllocator, HRESULT* phr, BYTE* pBuffer,
                           LONG length)
    : m_pBuffer(pBuffer), m_lActual(length), m_cbBuffer(length), m_pAllocator(pAllocator) {
    // Without an allocator, Release would have nowhere to return the sample. The error is reported
    // through phr, since a constructor has no result of its own.
    if (!pAllocator && phr) *phr = E_OUTOFMEMORY;
}

// The media type is the sample's own copy. The data buffer is not freed here, as it is part of the
// block that CMemAllocator owns.
CMediaSample::~CMediaSample() { DeleteMediaType(m_pMediaType); }

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMediaSample || riid == IID_IUnknown)
        return GetInterface(static_cast<IMediaSample*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

STDMETHODIMP_(ULONG) CMediaSample::Release() {
    // The count is kept in a local, so the result does not depend on the member after another
    // thread has changed it.
    LONG left = --m_cRef;
    if (left == 0) {
        // Back to the free list; the allocator drops the reference it took for us.
        m_pAllocator->ReleaseBuffer(this);
        // By now the sample may have been handed to another caller or deleted by a pending
        // decommit, so no member may be touched.
        return 0;
    }
    return static_cast<ULONG>(left);
}

// Replaces the buffer without freeing the old one or taking ownership of the new one. The whole
// new length counts as valid data until SetActualDataLength says otherwise.
HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
    if (cBytes < 0) return E_INVALIDARG;
    m_pBuffer = ptr;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return S_OK;
}

// GetBuffer runs this before handing a sample out, so times, flags and format from its last use do
// not reach the next user.
void CMediaSample::ResetProperties() {
    m_dwFlags = 0;
    m_lActual = m_cbBuffer;
    m_Start = m_End = 0;
    m_MediaStart = m_MediaEnd = 0;
    DeleteMediaType(m_pMediaType);
    // Cleared so that the destructor or a later reset does not delete the same type twice.
    m_pMediaType = nullptr;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = m_pBuffer;
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() { return m_cbBuffer; }

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (!(m_dwFlags & Sample_TimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
    if (!pTimeStart || !pTimeEnd) return E_POINTER;
    *pTimeStart = m_Start;
    if (m_dwFlags & Sample_StopValid) {
        *pTimeEnd = m_End;
        return S_OK;
    }
    *pTimeEnd = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
    if (!pTimeStart) {
        // A null start clears both times, whatever pTimeEnd holds.
        m_dwFlags &= ~(Sample_TimeValid | Sample_StopValid);
        return S_OK;
    }
    m_Start = *pTimeStart;
    m_dwFlags |= Sample_TimeValid;
    if (pTimeEnd) {
        m_End = *pTimeEnd;
        m_dwFlags |= Sample_StopValid;
    } else {
        // Drops a stop time set earlier, which would otherwise be paired with the new start.
        m_dwFlags &= ~Sample_StopValid;
    }
    return S_OK;
}

// Both answers are success codes, so callers must compare with S_OK; SUCCEEDED would be true
// either way. The preroll and discontinuity queries work alike.
STDMETHODIMP CMediaSample::IsSyncPoint() { return (m_dwFlags & Sample_SyncPoint) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL b) {
    m_dwFlags = b ? (m_dwFlags | Sample_SyncPoint) : (m_dwFlags & ~Sample_SyncPoint);
    return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() { return (m_dwFlags & Sample_Preroll) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetPreroll(BOOL b) {
    m_dwFlags = b ? (m_dwFlags | Sample_Preroll) : (m_dwFlags & ~Sample_Preroll);
    return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() { return m_lActual; }

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length) {
    // The full capacity is allowed: with a buffer of 1000 bytes, 1000 is accepted, 1001 overflows
    // and -1 is invalid.
    if (length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    if (length < 0) return E_INVALIDARG;
    m_lActual = length;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
    if (!ppMediaType) return E_POINTER;
    // A type is reported only while the flag marks a format change. S_FALSE with a null pointer
    // means that the format is the same as before.
    if (!(m_dwFlags & Sample_TypeChanged) || !m_pMediaType) {
        *ppMediaType = nullptr;
        return S_FALSE;
    }
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

// Keeps a private copy, so the caller's structure may go away afterwards. The flag and the pointer
// change together: if the copy fails, the sample is left with no type and the flag clear.
STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
    if (!pMediaType) {
        m_dwFlags &= ~Sample_TypeChanged;
        return S_OK;
    }
    m_pMediaType = CreateMediaType(pMediaType);
    if (!m_pMediaType) {
        m_dwFlags &= ~Sample_TypeChanged;
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= Sample_TypeChanged;
    return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() {
    return (m_dwFlags & Sample_Discontinuity) ? S_OK : S_FALSE;
}

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL b) {
    m_dwFlags = b ? (m_dwFlags | Sample_Discontinuity) : (m_dwFlags & ~Sample_Discontinuity);
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (!(m_dwFlags & Sample_MediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
    if (!pTimeStart || !pTimeEnd) return E_POINTER;
    *pTimeStart = m_MediaStart;
    *pTimeEnd = m_MediaEnd;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
    if (!pTimeStart) {
        m_dwFlags &= ~Sample_MediaTimeValid;
        return S_OK;
    }
    // Media times need both ends, unlike SetTime. The check comes before any write, so a failed
    // call leaves the earlier values in place.
    if (!pTimeEnd) return E_POINTER;
    m_MediaStart = *pTimeStart;
    m_MediaEnd = *pTimeEnd;
    m_dwFlags |= Sample_MediaTimeValid;
    return S_OK;
}

// ---------------------------------------------------------------------------------------
CBaseAllocator::CBaseAllocator(const char* pName, LPUNKNOWN pUnk, HRESULT*)
    : CUnknown(pName, pUnk) {}

// The derived part is already gone at this point, so a derived class must free its buffers in its
// own destructor, as CMemAllocator does.
CBaseAllocator::~CBaseAllocator() = default;

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                           ALLOCATOR_PROPERTIES* pActual) {
    if (!pRequest || !pActual) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Sizes cannot change under live buffers. This call only records the numbers; the memory is
    // made by Commit.
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    // The two lists differ in length while samples are out, which can last for some time after
    // Decommit.
    if (static_cast<LONG>(m_lFree.size()) != static_cast<LONG>(m_all.size()))
        return VFW_E_BUFFERS_OUTSTANDING;
    if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0)
        return E_INVALIDARG;
    m_lCount = pRequest->cBuffers;
    m_lSize = pRequest->cbBuffer;
    m_lAlignment = pRequest->cbAlign;
    m_lPrefix = pRequest->cbPrefix;
    // Tells Commit that memory laid out for the old numbers cannot be kept.
    m_bChanged = true;
    *pActual = *pRequest;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
    if (!pProps) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    pProps->cBuffers = m_lCount;
    pProps->cbBuffer = m_lSize;
    pProps->cbAlign = m_lAlignment;
    pProps->cbPrefix = m_lPrefix;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Commit() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_bCommitted) return S_OK;
    // Requires at least one buffer of nonzero size, so SetProperties must have been called with
    // usable numbers first.
    if (m_lCount <= 0 || m_lSize <= 0) return VFW_E_SIZENOTSET;
    // A decommit still waiting for samples is undone: the old memory is kept.
    if (m_bDecommitInProgress && !m_bChanged) {
        m_bDecommitInProgress = false;
        m_bCommitted = true;
        return S_OK;
    }
    if (m_bDecommitInProgress) return VFW_E_BUFFERS_OUTSTANDING;
    // Runs with m_mutex held, so Alloc must not lock it again. On failure the allocator stays
    // uncommitted.
    HRESULT hr = Alloc();
    if (FAILED(hr)) return hr;
    m_bChanged = false;
    m_bCommitted = true;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_bCommitted) return S_OK;
        m_bCommitted = false;
        // With every sample back the memory goes at once. Otherwise ReleaseBuffer finishes the job
        // when the last one returns.
        if (m_lFree.size() == m_all.size()) {
            Free();
        } else {
            m_bDecommitInProgress = true;
        }
    }
    // Wakes threads blocked in GetBuffer, which then see the cleared flag and return
    // VFW_E_NOT_COMMITTED.
    m_freeChanged.notify_all();
    return S_OK;
}

STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME*, REFERENCE_TIME*,
                                       DWORD dwFlags) {
    if (!ppBuffer) return E_POINTER;
    *ppBuffer = nullptr;
    CMediaSample* sample = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The state is checked afresh after each wake, since the wake may come from a decommit or
        // another thread may have taken the sample first.
        for (;;) {
            if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
            if (!m_lFree.empty()) break;
            if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
            m_freeChanged.wait(lock);
        }
        // The sample returned last is used first.
        sample = m_lFree.back();
        m_lFree.pop_back();
        sample->ResetProperties();
        // This one reference belongs to the caller, whose final Release brings the sample back.
        sample->m_cRef = 1;
    }
    // Each outstanding sample keeps the allocator alive.
    AddRef();
    *ppBuffer = sample;
    return S_OK;
}

STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pSample) {
    if (!pSample) return E_POINTER;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lFree.push_back(static_cast<CMediaSample*>(pSample));
        // Completes a decommit that had to wait. Free deletes pSample along with the rest, so it
        // must not be used below.
        if (m_bDecommitInProgress && m_lFree.size() == m_all.size()) {
            m_bDecommitInProgress = false;
            Free();
        }
    }
    m_freeChanged.notify_all();
    // Gives back the reference taken in GetBuffer. It may destroy the allocator, so it comes last
    // and after the mutex is released.
    Release();
    return S_OK;
}

LONG CBaseAllocator::SamplesAllocated() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<LONG>(m_all.size());
}

LONG CBaseAllocator::SamplesFree() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<LONG>(m_lFree.size());
}

// ---------------------------------------------------------------------------------------
CMemAllocator::CMemAllocator(const char* pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr) {}

CMemAllocator::~CMemAllocator() {
    // No sample can be out here, since each one holds a reference to the allocator. The call
    // belongs in this destructor, while this class's Free can still be reached.
    Decommit();
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_all.empty()) Free();
}

CUnknown* CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* p = new (std::nothrow) CMemAllocator("CMemAllocator", pUnk, phr);
    if (!p && phr) *phr = E_OUTOFMEMORY;
    return p;
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest,
                                          ALLOCATOR_PROPERTIES* pActual) {
    if (!pRequest || !pActual) return E_POINTER;
    // Alignment must be a power of two.
    LONG align = pRequest->cbAlign;
    // A power of two shares no bits with the number below it: 16 & 15 is 0 and passes, while 12 &
    // 11 is 8 and fails.
    if (align <= 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
    if (pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0 || pRequest->cBuffers < 0)
        return E_INVALIDARG;
    // Each buffer, prefix included, starts on the alignment.
    int64_t size = int64_t(pRequest->cbBuffer) + pRequest->cbPrefix;
    // For example, 1000 bytes with a prefix of 4 and alignment 16 give 1004, remainder 12, so the
    // size grows to 1008 and cbBuffer becomes 1004.
    int64_t rem = size % align;
    if (rem) size += align - rem;
    if (size - pRequest->cbPrefix > INT32_MAX) return E_OUTOFMEMORY;
    ALLOCATOR_PROPERTIES adjusted = *pRequest;
    adjusted.cbBuffer = static_cast<LONG>(size - pRequest->cbPrefix);
    // pActual receives the enlarged size, so callers should go by it and not by their request.
    return CBaseAllocator::SetProperties(&adjusted, pActual);
}

HRESULT CMemAllocator::Alloc() {
    // Called with m_mutex held, never with samples outstanding.
    if (!m_all.empty()) Free();
    // SetProperties made this a multiple of the alignment, so each prefix in the single block
    // starts aligned.
    int64_t stride = int64_t(m_lSize) + m_lPrefix;
    int64_t total = stride * m_lCount;
    if (total <= 0 || total > (int64_t(1) << 31)) return E_OUTOFMEMORY;
    // Small requests are raised to the alignment that any ordinary type needs.
    size_t align = static_cast<size_t>(std::max<LONG>(m_lAlignment, alignof(std::max_align_t)));
    // Rounds the block up to a whole number of alignment units: 3000 bytes at 16 become 3008.
    size_t bytes = (static_cast<size_t>(total) + align - 1) / align * align;
    // The aligned operator new exists on every target; std::aligned_alloc does not.
    m_pBuffer = static_cast<BYTE*>(::operator new(bytes, std::align_val_t(align), std::nothrow));
    if (!m_pBuffer) return E_OUTOFMEMORY;
    // The aligned delete in Free must be given the same alignment as the new, and this may be
    // larger than m_lAlignment.
    m_cbBufferAlign = align;
    m_all.reserve(m_lCount);
    m_lFree.reserve(m_lCount);
    for (LONG i = 0; i < m_lCount; ++i) {
        // The sample points past its prefix: with a stride of 1008 and a prefix of 4, sample 2
        // starts at offset 2020.
        BYTE* p = m_pBuffer + stride * i + m_lPrefix;
        HRESULT hr = S_OK;
        auto* s = new (std::nothrow) CMediaSample("CMediaSample", this, &hr, p, m_lSize);
        if (!s) {
            // Removes the samples made so far and the block, so a failed Alloc leaves nothing
            // behind.
            Free();
            return E_OUTOFMEMORY;
        }
        m_all.push_back(s);
        m_lFree.push_back(s);
    }
    return S_OK;
}

void CMemAllocator::Free() {
    // m_all owns the samples, while m_lFree only points to the same objects, so deleting through
    // one list frees each once.
    for (CMediaSample* s : m_all) delete s;
    m_all.clear();
    m_lFree.clear();
    if (m_pBuffer) ::operator delete(m_pBuffer, std::align_val_t(m_cbBufferAlign));
    // Cleared so that another call finds nothing to free.
    m_pBuffer = nullptr;
}
