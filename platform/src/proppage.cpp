// CBasePropertyPage: the page's dialog created from the module's resources, its site,
// its objects and the messages it forwards to the derived page.
#include "proppage.h"

#include <algorithm>

#include "modinst.h"
#include "objbase.h"

CBasePropertyPage::CBasePropertyPage(const char* name, LPUNKNOWN pUnk, int DialogId, int TitleId)
    : CUnknown(name, pUnk), m_DialogId(DialogId), m_TitleId(TitleId) {}

CBasePropertyPage::~CBasePropertyPage() = default;

STDMETHODIMP CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CBasePropertyPage::NonDelegatingRelease() {
    LONG left = --m_cRef;
    if (left > 0) return static_cast<ULONG>(left);
    // A frame that lets go of the page without tidying up: the dialog must not outlive
    // the page it calls, and the site and object references are ours to release.
    m_cRef = 1;
    if (m_hwnd) Deactivate();
    if (m_bObjectSet) SetObjects(0, nullptr);
    if (m_pPageSite) SetPageSite(nullptr);
    delete this;
    return 0;
}

// Setting and clearing must alternate: a second site without a null call in between is refused, as
// is clearing when none is set. The page holds one reference to the site.
HRESULT CBasePropertyPage::SetPageSite(IPropertyPageSite* pPageSite) {
    if (pPageSite) {
        if (m_pPageSite) return E_UNEXPECTED;
        m_pPageSite = pPageSite;
        m_pPageSite->AddRef();
    } else {
        if (!m_pPageSite) return E_UNEXPECTED;
        m_pPageSite->Release();
        m_pPageSite = nullptr;
    }
    return S_OK;
}

HRESULT CBasePropertyPage::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
    if (cObjects == 1) {
        if (!ppUnk || !*ppUnk) return E_POINTER;
        // The flag is set before OnConnect, so even if that fails, the final release still calls
        // OnDisconnect and partial work can be undone.
        m_bObjectSet = TRUE;
        return OnConnect(*ppUnk);
    }
    if (cObjects == 0) {
        m_bObjectSet = FALSE;
        return OnDisconnect();
    }
    // One page edits one object.
    return E_UNEXPECTED;
}

HRESULT CBasePropertyPage::Activate(HWND hWndParent, LPCRECT pRect, BOOL) {
    if (!pRect) return E_POINTER;
    if (m_hwnd) return E_UNEXPECTED;
    // Passing this as the creation parameter lets DialogProc link window and page during
    // WM_INITDIALOG, which is sent before the call returns. In that handler m_Dlg is already set
    // while m_hwnd is still null.
    m_hwnd = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(m_DialogId), hWndParent, DialogProc,
                                reinterpret_cast<LPARAM>(this));
    if (!m_hwnd) return E_OUTOFMEMORY;
    // OnActivate fills the controls before the dialog is placed and shown.
    OnActivate();
    Move(pRect);
    return Show(SW_SHOWNORMAL);
}

HRESULT CBasePropertyPage::Deactivate() {
    if (!m_hwnd) return E_UNEXPECTED;
    // The derived page can refuse by returning a failure, in which case the dialog stays open and
    // the handles remain set.
    HRESULT hr = OnDeactivate();
    if (FAILED(hr)) return hr;
    HWND hwnd = m_hwnd;
    DestroyWindow(hwnd);
    m_hwnd = nullptr;
    m_Dlg = nullptr;
    return S_OK;
}

// Reports the title and the dialog size to the frame. The caller must free pszTitle with
// CoTaskMemFree.
HRESULT CBasePropertyPage::GetPageInfo(PROPPAGEINFO* pPageInfo) {
    if (!pPageInfo) return E_POINTER;
    WCHAR title[256];
    // The returned length excludes the terminator, hence the extra character in the allocation. If
    // the string is missing the length is 0 and the title is empty.
    int length = LoadStringW(g_hInst, static_cast<UINT>(m_TitleId), title, 256);
    auto* copy =
        static_cast<LPOLESTR>(CoTaskMemAlloc((static_cast<size_t>(length) + 1) * sizeof(WCHAR)));
    if (!copy) return E_OUTOFMEMORY;
    std::copy_n(title, length, copy);
    copy[length] = 0;

    // The page's size is its dialog's: made once, unseen and with no page behind it,
    // and measured. The dialog is a child window, which needs a parent: the desktop.
    SIZE size{0, 0};
    HWND probe = CreateDialogParamW(g_hInst, MAKEINTRESOURCEW(m_DialogId), GetDesktopWindow(),
                                    DialogProc, 0);
    if (probe) {
        RECT r;
        GetWindowRect(probe, &r);
        size = SIZE{r.right - r.left, r.bottom - r.top};
        DestroyWindow(probe);
    }

    pPageInfo->cb = sizeof(PROPPAGEINFO);
    pPageInfo->pszTitle = copy;
    pPageInfo->size = size;
    pPageInfo->pszDocString = nullptr;
    pPageInfo->pszHelpFile = nullptr;
    pPageInfo->dwHelpContext = 0;
    return S_OK;
}

HRESULT CBasePropertyPage::Show(UINT nCmdShow) {
    if (!m_hwnd) return E_UNEXPECTED;
    if (nCmdShow != SW_SHOW && nCmdShow != SW_SHOWNORMAL && nCmdShow != SW_HIDE)
        return E_INVALIDARG;
    ShowWindow(m_hwnd, static_cast<int>(nCmdShow));
    InvalidateRect(m_hwnd, nullptr, TRUE);
    return S_OK;
}

HRESULT CBasePropertyPage::Move(LPCRECT pRect) {
    if (!pRect) return E_POINTER;
    if (!m_hwnd) return E_UNEXPECTED;
    // MoveWindow takes a width and height, not corners: left 10 and right 330 give a width of 320.
    MoveWindow(m_hwnd, pRect->left, pRect->top, pRect->right - pRect->left,
               pRect->bottom - pRect->top, TRUE);
    return S_OK;
}

// Without an object or a site there is nothing to apply to. A clean page succeeds without calling
// OnApplyChanges, and the dirty flag survives a failed attempt so the user can try again.
HRESULT CBasePropertyPage::Apply() {
    if (!m_bObjectSet || !m_pPageSite) return E_UNEXPECTED;
    if (!m_bDirty) return S_OK;
    HRESULT hr = OnApplyChanges();
    if (SUCCEEDED(hr)) m_bDirty = FALSE;
    return hr;
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    CBasePropertyPage* page;
    if (uMsg == WM_INITDIALOG) {
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        page = reinterpret_cast<CBasePropertyPage*>(lParam);
        // The dialog made only to measure the page has no page behind it.
        if (!page) return TRUE;
        page->m_Dlg = hwnd;
    } else {
        page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrW(hwnd, DWLP_USER));
        if (!page) return FALSE;
    }
    return page->OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}
