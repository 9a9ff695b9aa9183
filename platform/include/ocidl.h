// Property pages: the page list an object offers (ISpecifyPropertyPages) and the page
// interfaces of OLE controls, with their real method order.
#pragma once

#include "unknwn.h"
#include "winuser.h"

// objidl.h declares this alias too, by way of OLECHAR. C++ accepts the repeat only while both name
// the same type, so change the two together.
typedef WCHAR* LPOLESTR;
typedef const WCHAR* LPCOLESTR;
typedef DWORD LCID;

extern const IID IID_ISpecifyPropertyPages;

// pElems is task memory (CoTaskMemAlloc); the caller frees it with CoTaskMemFree.
struct CAUUID {
    // Number of GUIDs at pElems, not a size in bytes.
    ULONG cElems;
    GUID* pElems;
};

struct ISpecifyPropertyPages : public IUnknown {
    STDMETHOD(GetPages)(CAUUID* pPages) PURE;

protected:
    ~ISpecifyPropertyPages() = default;
};

struct PROPPAGEINFO {
    // Size of this structure in bytes, which lets the two sides of a call agree on the layout.
    ULONG cb;
    LPOLESTR pszTitle;
    SIZE size;
    LPOLESTR pszDocString;
    LPOLESTR pszHelpFile;
    DWORD dwHelpContext;
};
typedef PROPPAGEINFO* LPPROPPAGEINFO;

// The status values are separate bits, so DIRTY and VALIDATE can be sent together as 0x3. Test
// them with a mask.
#define PROPPAGESTATUS_DIRTY 0x1
#define PROPPAGESTATUS_VALIDATE 0x2
#define PROPPAGESTATUS_CLEAN 0x4

extern const IID IID_IPropertyPageSite;
extern const IID IID_IPropertyPage;

struct IPropertyPageSite : public IUnknown {
    STDMETHOD(OnStatusChange)(DWORD dwFlags) PURE;
    STDMETHOD(GetLocaleID)(LCID* pLocaleID) PURE;
    STDMETHOD(GetPageContainer)(IUnknown** ppUnk) PURE;
    STDMETHOD(TranslateAccelerator)(MSG* pMsg) PURE;

protected:
    ~IPropertyPageSite() = default;
};
typedef IPropertyPageSite* LPPROPERTYPAGESITE;

struct IPropertyPage : public IUnknown {
    STDMETHOD(SetPageSite)(IPropertyPageSite* pPageSite) PURE;
    STDMETHOD(Activate)(HWND hWndParent, LPCRECT pRect, BOOL bModal) PURE;
    STDMETHOD(Deactivate)() PURE;
    STDMETHOD(GetPageInfo)(PROPPAGEINFO* pPageInfo) PURE;
    STDMETHOD(SetObjects)(ULONG cObjects, IUnknown** ppUnk) PURE;
    STDMETHOD(Show)(UINT nCmdShow) PURE;
    STDMETHOD(Move)(LPCRECT pRect) PURE;
    // The answer lies in which success code comes back: S_OK for dirty, S_FALSE for unchanged.
    // SUCCEEDED holds for both, so compare with S_OK.
    STDMETHOD(IsPageDirty)() PURE;
    STDMETHOD(Apply)() PURE;
    STDMETHOD(Help)(LPCOLESTR pszHelpDir) PURE;
    STDMETHOD(TranslateAccelerator)(MSG* pMsg) PURE;

protected:
    ~IPropertyPage() = default;
};
typedef IPropertyPage* LPPROPERTYPAGE;
