// A property frame as a host shows one: it gives a page its site and object, activates
// it inside a frame window, and takes it down again in the reverse order.
#pragma once

#include <string>

#include "ocidl.h"

class PropertyFrame final : public IPropertyPageSite {
public:
    PropertyFrame();
    ~PropertyFrame();
    PropertyFrame(const PropertyFrame&) = delete;
    PropertyFrame& operator=(const PropertyFrame&) = delete;

    // SetPageSite, GetPageInfo, SetObjects (skipped when object is null), Activate, Show.
    // Returns the first failure; the page stays with the frame until Close.
    HRESULT Open(IPropertyPage* page, IUnknown* object);
    // Deactivate, SetObjects(0), SetPageSite(null), and the frame's reference released.
    HRESULT Close();

    HWND FrameWindow() const { return m_frame; }
    HWND PageWindow() const;
    const std::u16string& Title() const { return m_title; }
    SIZE PageSize() const { return m_size; }
    int StatusChanges() const { return m_statusChanges; }

    // Delivers this thread's posted messages, as the frame's message loop would.
    int PumpMessages();

    // IPropertyPageSite; the frame lives on the stack and is not reference counted.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatusChange(DWORD) override;
    STDMETHODIMP GetLocaleID(LCID* pLocaleID) override;
    STDMETHODIMP GetPageContainer(IUnknown** ppUnk) override;
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

private:
    HWND m_frame = nullptr;
    IPropertyPage* m_page = nullptr;
    bool m_objectSet = false;
    std::u16string m_title;
    SIZE m_size{0, 0};
    int m_statusChanges = 0;
};
