// The property page object: its connection to the filter and its message dispatch.
#include "control/restprop.h"

#include <new>
#include <string>

#include "commctrl.h"
#include "control/build_identity.h"
#include "wstring.h"

CUnknown* CRestorationPropertyPage::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) {
    auto* page = new (std::nothrow) CRestorationPropertyPage(pUnk);
    if (!page && phr) *phr = E_OUTOFMEMORY;
    return page;
}

CRestorationPropertyPage::CRestorationPropertyPage(LPUNKNOWN pUnk)
    : CBasePropertyPage(nullptr, pUnk, IDD_RESTORATION_PAGE, IDS_RESTORATION_TITLE) {
    // The sliders are common-controls trackbars, whose window class a process only has once
    // the common controls are initialised in it; a host that never uses them has not done
    // so, and the page's dialog could then not be made.
    INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
}

CRestorationPropertyPage::~CRestorationPropertyPage() {
    if (m_pSettings) m_pSettings->Release();
}

HRESULT CRestorationPropertyPage::OnConnect(IUnknown* pUnknown) {
    if (!pUnknown) return E_POINTER;
    if (m_pSettings) {
        m_pSettings->Release();
        m_pSettings = nullptr;
    }
    void* settings = nullptr;
    if (FAILED(pUnknown->QueryInterface(IID_IRestorationSettings, &settings)) || !settings)
        return E_NOINTERFACE;
    m_pSettings = static_cast<IRestorationSettings*>(settings);
    if (m_hwnd) {
        // The dialog may have been made while the page had no object, which leaves its
        // controls greyed (InitControls); the reload decides their states from here on.
        EnableActingControls(TRUE);
        m_pSettings->SetNotifyWindow(m_hwnd, IDC_FILTER_NOTIFY);
        UpdateControls(0);
    }
    return S_OK;
}

HRESULT CRestorationPropertyPage::OnDisconnect() {
    if (!m_pSettings) return E_UNEXPECTED;
    if (m_hwnd) m_pSettings->SetNotifyWindow(m_hwnd, 0);
    m_pSettings->Release();
    m_pSettings = nullptr;
    return S_OK;
}

INT_PTR CRestorationPropertyPage::OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam,
                                                   LPARAM lParam) {
    switch (uMsg) {
        case WM_INITDIALOG:
            m_hwnd = hwnd;
            if (m_pSettings) m_pSettings->SetNotifyWindow(m_hwnd, IDC_FILTER_NOTIFY);
            InitControls();
            UpdateControls(0);
            return 1;
        case WM_DESTROY:
            if (m_pSettings) m_pSettings->SetNotifyWindow(hwnd, 0);
            return 1;
        case WM_COMMAND:
            if (m_pSettings) OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 1;
        case WM_HSCROLL:
        case WM_VSCROLL:
            if (m_pSettings) OnScroll(uMsg, reinterpret_cast<HWND>(lParam));
            return 1;
        default:
            return 0;
    }
}

// The controls a user can act on are the tab stops.
void CRestorationPropertyPage::EnableActingControls(BOOL enable) {
    for (HWND c = GetWindow(m_hwnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetWindowLongW(c, GWL_STYLE) & WS_TABSTOP) EnableWindow(c, enable);
}

void CRestorationPropertyPage::ShowAbout() {
    const WString text = WSTR("Zirido Restoration tool rel. 3.1\n\n") WSTR(
        "The filter treats all channels of a stream as one signal and does not separate ")
        WSTR("them: process one channel at a time (for stereo, clean the left and the right ")
            WSTR("channel as two mono streams).\n\n") WSTR(
                "Perceptual filter is tuned for 2048 window size and 44100 Hz sampling rate.\n\n")
                WSTR("100 band with 1024 window size is not valid (perform no filtering).");
    MessageBoxW(m_hwnd, text.c_str(), ThisBuildIdentity.filterName, MB_OK | MB_ICONINFORMATION);
}
