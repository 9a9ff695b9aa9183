// Helpers shared by the system's own COM objects (they do not use the module base classes,
// which live in each module).
#pragma once

#include <atomic>
#include <string>

#include "unknwn.h"

namespace zwin {

inline constexpr GUID kIID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Reference counting for an object that implements one interface chain I.
template <class I>
class RefCounted : public I {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_ref); }
    STDMETHODIMP_(ULONG) Release() override {
        LONG left = --m_ref;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

protected:
    virtual ~RefCounted() = default;
    std::atomic<LONG> m_ref{1};
};

std::u16string Utf8ToUtf16(const std::string& s);
std::u16string GuidToString16(REFGUID g);

}  // namespace zwin
