/*
 * Hosts one property page at a time in a plain window and acts as its site. Open hands the page
 * this object as its site, copies its title and size, and activates it inside m_frame; Close takes
 * those steps back and drops the reference. m_page also marks the open state: Open refuses while
 * it is set, Close while it is null.
 */
#include "property_frame.h"

#include "objbase.h"

namespace {

LRESULT FrameProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

const char16_t* FrameClass() {
    // A static local is initialised once, so later frames skip RegisterClassW, which fails for a
    // name already registered.
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = FrameProc;
        wc.lpszClassName = u"ZrPropertyFrame";
        return RegisterClassW(&wc) != FALSE;
    }();
    (void)registered;
    return u"ZrPropertyFrame";
}

}  // namespace

PropertyFrame::PropertyFrame() {
    m_frame = CreateWindowExW(0, FrameClass(), u"Properties", WS_OVERLAPPED | WS_VISIBLE, 100, 100,
                              700, 560, nullptr, nullptr, nullptr, nullptr);
}

PropertyFrame::~PropertyFrame() {
    // The page's window is a child of m_frame and would be destroyed with it, so the page is
    // closed first.
    if (m_page) Close();
    DestroyWindow(m_frame);
}

HRESULT PropertyFrame::Open(IPropertyPage* page, IUnknown* object) {
    if (!page || m_page) return E_UNEXPECTED;
    m_page = page;
    m_page->AddRef();
    HRESULT hr = m_page->SetPageSite(this);
    if (FAILED(hr)) return hr;
    PROPPAGEINFO info{};
    hr = m_page->GetPageInfo(&info);
    if (FAILED(hr)) return hr;
    m_title = info.pszTitle ? info.pszTitle : u"";
    m_size = info.size;
    // The caller of GetPageInfo owns these strings; CoTaskMemFree accepts null.
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    if (object) {
        hr = m_page->SetObjects(1, &object);
        // Set before the result is checked, so Close sends SetObjects(0) even after a failure
        // here.
        m_objectSet = true;
        if (FAILED(hr)) return hr;
    }
    // Right and bottom are edges, not sizes: a 300 by 200 page gets {8, 28, 308, 228}.
    RECT place{8, 28, 8 + m_size.cx, 28 + m_size.cy};
    hr = m_page->Activate(m_frame, &place, FALSE);
    if (FAILED(hr)) return hr;
    return m_page->Show(SW_SHOW);
}

HRESULT PropertyFrame::Close() {
    if (!m_page) return E_UNEXPECTED;
    // The later steps run even if an earlier one failed, and the first failure is returned.
    HRESULT hr = m_page->Deactivate();
    if (m_objectSet) {
        HRESULT disconnect = m_page->SetObjects(0, nullptr);
        if (SUCCEEDED(hr)) hr = disconnect;
        m_objectSet = false;
    }
    HRESULT site = m_page->SetPageSite(nullptr);
    if (SUCCEEDED(hr)) hr = site;
    m_page->Release();
    m_page = nullptr;
    return hr;
}

HWND PropertyFrame::PageWindow() const { return GetWindow(m_frame, GW_CHILD); }

int PropertyFrame::PumpMessages() {
    int delivered = 0;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) break;
        DispatchMessageW(&msg);
        ++delivered;
    }
    return delivered;
}

HRESULT PropertyFrame::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
        *ppv = static_cast<IPropertyPageSite*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT PropertyFrame::OnStatusChange(DWORD) {
    ++m_statusChanges;
    return S_OK;
}

HRESULT PropertyFrame::GetLocaleID(LCID* pLocaleID) {
    if (!pLocaleID) return E_POINTER;
    *pLocaleID = 0x0410;  // Italian, as the page's resources
    return S_OK;
}

HRESULT PropertyFrame::GetPageContainer(IUnknown** ppUnk) {
    if (ppUnk) *ppUnk = nullptr;
    return E_NOTIMPL;
}
