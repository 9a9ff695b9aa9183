/*
 * Wraps a memory stream and charges each read and write against its own byte budget. A call that
 * exceeds its budget still moves the bytes that fit and reports their count, then returns the
 * planned failure or, if that is a success code, the inner result. Seeking does not restore a
 * budget. StreamBytes and Utf16Bytes convert stream contents and text to plain bytes for
 * comparison.
 */
#include "fault_stream.h"

#include <atomic>
#include <cstring>

namespace {

class FaultStream final : public IStream {
public:
    FaultStream(IStream* inner, const FaultPlan& plan) : m_inner(inner), m_plan(plan) {}

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ISequentialStream || riid == IID_IStream) {
            *ppv = static_cast<IStream*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_ref; }
    STDMETHODIMP_(ULONG) Release() override {
        // The count is kept in a local because m_ref no longer exists after the delete.
        ULONG left = --m_ref;
        if (left == 0) {
            m_inner->Release();
            delete this;
        }
        return left;
    }

    STDMETHODIMP Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        // The result never exceeds cb, so narrowing it back to ULONG loses nothing.
        ULONG allowed = static_cast<ULONG>(std::min<ULONGLONG>(cb, m_plan.readBudget));
        ULONG got = 0;
        HRESULT hr = m_inner->Read(pv, allowed, &got);
        m_plan.readBudget -= got;
        if (pcbRead) *pcbRead = got;
        if (FAILED(hr)) return hr;
        // A short read with budget left is the ordinary end of the data and keeps the inner
        // result. With a budget of 10, a first read of 8 succeeds and a second delivers 2 and
        // fails.
        if (got < cb && m_plan.readBudget == 0 && FAILED(m_plan.readFailure))
            return m_plan.readFailure;
        return hr;
    }
    STDMETHODIMP Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        ULONG allowed = static_cast<ULONG>(std::min<ULONGLONG>(cb, m_plan.writeBudget));
        ULONG put = 0;
        HRESULT hr = m_inner->Write(pv, allowed, &put);
        m_plan.writeBudget -= put;
        if (pcbWritten) *pcbWritten = put;
        if (FAILED(hr)) return hr;
        // Unlike Read, any short write counts as the planned failure, whatever budget remains.
        if (put < cb && FAILED(m_plan.writeFailure)) return m_plan.writeFailure;
        return hr;
    }
    STDMETHODIMP Seek(LARGE_INTEGER m, DWORD o, ULARGE_INTEGER* p) override {
        return m_inner->Seek(m, o, p);
    }
    STDMETHODIMP SetSize(ULARGE_INTEGER s) override { return m_inner->SetSize(s); }
    STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    STDMETHODIMP Commit(DWORD f) override { return m_inner->Commit(f); }
    STDMETHODIMP Revert() override { return m_inner->Revert(); }
    STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    STDMETHODIMP Stat(STATSTG* s, DWORD f) override { return m_inner->Stat(s, f); }
    STDMETHODIMP Clone(IStream** p) override {
        if (p) *p = nullptr;
        return E_NOTIMPL;
    }

private:
    // Private, so the object can only be destroyed through Release.
    ~FaultStream() = default;
    std::atomic<ULONG> m_ref{1};
    IStream* m_inner;
    FaultPlan m_plan;
};

}  // namespace

IStream* CreateFaultStream(const std::vector<BYTE>& bytes, const FaultPlan& plan) {
    IStream* inner = nullptr;
    if (FAILED(CreateStreamOnMemory(bytes.data(), bytes.size(), &inner))) return nullptr;
    // The wrapper takes over the inner stream's single reference and gives it up in its last
    // Release.
    return new FaultStream(inner, plan);
}

std::vector<BYTE> StreamBytes(IStream* stream) {
    std::vector<BYTE> out;
    LARGE_INTEGER zero{};
    if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) return out;
    BYTE chunk[1024];
    for (;;) {
        ULONG got = 0;
        // A failed read ends the loop, and bytes delivered along with the failure are not
        // appended.
        if (FAILED(stream->Read(chunk, sizeof chunk, &got)) || got == 0) break;
        out.insert(out.end(), chunk, chunk + got);
    }
    return out;
}

std::vector<BYTE> Utf16Bytes(const std::u16string& text) {
    std::vector<BYTE> out(text.size() * sizeof(char16_t));
    // Empty vectors may return a null data pointer, which memcpy must not be given.
    if (!out.empty()) std::memcpy(out.data(), text.data(), out.size());
    return out;
}
