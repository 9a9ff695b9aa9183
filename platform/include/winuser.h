// Windows, messages, dialogs, controls and string resources of the operating system.
// On Windows these come from the system headers; on Linux the zwin library stands in for
// them, without a screen: windows hold their state and answer the real messages.
#pragma once

#include "objbase.h"
#include "wintypes.h"

// A window procedure returns the message's result itself and hands what it does not handle to
// DefWindowProcW.
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// A dialog procedure instead returns nonzero for "handled" and zero to let the dialog's default
// handling go on. A message result that differs from this answer is stored at DWLP_MSGRESULT.
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
struct HMENU__;
typedef HMENU__* HMENU;
typedef void* HANDLE;
// Both are plain void pointers, so unlike HWND and HMENU the compiler does not tell them apart.
typedef HANDLE HBITMAP;
typedef HANDLE HGDIOBJ;
typedef intptr_t LONG_PTR;

// right and bottom lie just outside the area, so the width is right - left: 10 to 110 is 100 wide.
// MoveWindow takes a width and a height, not these edges.
struct RECT {
    LONG left, top, right, bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;
struct POINT {
    LONG x, y;
};
struct SIZE {
    LONG cx, cy;
};
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;
struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HANDLE hIcon;
    HANDLE hCursor;
    HANDLE hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    // Bytes from one row to the next, including padding. Step through rows by this value, not by a
    // figure worked out from bmWidth.
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

// Resource names: small integers stand for numbered resources.
#define MAKEINTRESOURCEW(i) reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(static_cast<WORD>(i)))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
// True when nothing is set above the low 16 bits, as with MAKEINTRESOURCEW(101). Such a value must
// not be read as a string. A null pointer passes the test as well.
#define IS_INTRESOURCE(r) ((reinterpret_cast<uintptr_t>(r) >> 16) == 0)

// Messages (values as the platform defines them).
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ENABLE 0x000A
#define WM_SHOWWINDOW 0x0018
#define WM_NCDESTROY 0x0082

// Window styles.
#define WS_OVERLAPPED 0x00000000L
// Where long has 64 bits this literal is positive, while GetWindowLongW returns the same style as
// a negative LONG. Cast the result to DWORD before comparing for equality.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_BORDER 0x00800000L
// Contains the WS_BORDER bit (0x00C00000 = 0x00800000 | 0x00400000), so a window with only a
// border gives a nonzero result when masked with it. Compare the masked value with WS_CAPTION
// itself.
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_RIGHT 0x00001000L
#define WS_EX_CONTROLPARENT 0x00010000L

// Dialog styles.
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_3DLOOK 0x04L
#define DS_MODALFRAME 0x80L
#define DS_SETFONT 0x40L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L

// Button styles, messages, states and notifications.
#define BS_PUSHBUTTON 0x00000000L
// The button kinds are numbers in the low four bits, not flags: BS_AUTOCHECKBOX (3) has the bits
// of both BS_DEFPUSHBUTTON and BS_CHECKBOX. Mask with BS_TYPEMASK, then compare.
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFT 0x00000100L
#define BS_RIGHT 0x00000200L
// Equals BS_LEFT | BS_RIGHT, so check for it before testing either side alone.
#define BS_CENTER 0x00000300L
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
// The third state of the 3-state styles. It is nonzero too, so code that wants "checked" must
// compare with BST_CHECKED.
#define BST_INDETERMINATE 0x0002
// Arrives in the high word of the WPARAM of WM_COMMAND, with the control's identifier in the low
// word. As the value is 0, the whole WPARAM then equals the identifier.
#define BN_CLICKED 0

// Static styles and messages.
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_BITMAP 0x0000000EL
// Static kinds are numbers as well: SS_BITMAP (0xE) shares a bit with SS_RIGHT (0x2). The options
// from SS_NOTIFY upwards lie outside this mask and may be combined.
#define SS_TYPEMASK 0x0000001FL
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define SS_REALSIZEIMAGE 0x00000800L
#define SS_SUNKEN 0x00001000L
// WPARAM names the image kind, such as IMAGE_BITMAP, and LPARAM carries the handle.
#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define IMAGE_BITMAP 0

// Combo box styles, messages, results and notifications.
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
// Equals CBS_SIMPLE | CBS_DROPDOWN; compare the low two bits as a number to tell the three kinds
// apart.
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_SORT 0x0100L
#define CB_ADDSTRING 0x0143
#define CB_DELETESTRING 0x0144
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
// Carries no buffer size, so ask for the length with CB_GETLBTEXTLEN first and allow one character
// more for the terminator.
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRINGEXACT 0x0158
#define CB_SETCURSEL 0x014E
// Index 0 is a valid item, so test results against CB_ERR and not against zero.
#define CB_ERR (-1)
#define CBN_SELCHANGE 1

// Window queries, placement and display.
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
// Negative indexes name the window's built-in fields; indexes from 0 upwards address the extra
// bytes reserved through cbWndExtra.
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_ID (-12)
#define GWLP_USERDATA (-21)
#define GWLP_ID (-12)
#define DWLP_MSGRESULT 0
// Each offset follows from the size of the slot before it. With 8-byte pointers the three are 0, 8
// and 16, so fixed numbers from a 32-bit build would overlap.
#define DWLP_DLGPROC (DWLP_MSGRESULT + static_cast<int>(sizeof(LRESULT)))
#define DWLP_USER (DWLP_DLGPROC + static_cast<int>(sizeof(DLGPROC)))
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Message boxes.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ICONINFORMATION 0x00000040L
#define IDOK 1
#define IDCANCEL 2

extern "C" {
ZWIN_API BOOL RegisterClassW(const WNDCLASSW* wc);
ZWIN_API HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                              int x, int y, int width, int height, HWND parent, HMENU menu,
                              HINSTANCE instance, LPVOID param);
ZWIN_API BOOL DestroyWindow(HWND hwnd);
ZWIN_API BOOL IsWindow(HWND hwnd);
ZWIN_API LRESULT DefWindowProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Returns only after the window procedure has handled the message, and gives its result.
// PostMessageW merely queues the message, so pointers passed that way must still be valid when it
// is dispatched.
ZWIN_API LRESULT SendMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
ZWIN_API BOOL PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
ZWIN_API void PostQuitMessage(int exitCode);
// Returns 0 for WM_QUIT, which ends a message loop, but can return -1 on error. Since -1 is also
// true, a loop should test for a result greater than zero.
ZWIN_API BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
ZWIN_API BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
ZWIN_API LRESULT DispatchMessageW(const MSG* msg);
ZWIN_API BOOL TranslateMessage(const MSG* msg);

// Without a screen there is no desktop window: a null parent stands for it.
ZWIN_API HWND GetDesktopWindow();
ZWIN_API HWND GetParent(HWND hwnd);
ZWIN_API HWND GetWindow(HWND hwnd, UINT cmd);
ZWIN_API int GetClassNameW(HWND hwnd, LPWSTR buffer, int maxCount);
// The result has 32 bits. For a pointer kept at GWLP_USERDATA use GetWindowLongPtrW, or its upper
// half is lost on 64-bit builds.
ZWIN_API LONG GetWindowLongW(HWND hwnd, int index);
ZWIN_API LONG_PTR GetWindowLongPtrW(HWND hwnd, int index);
ZWIN_API LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value);
ZWIN_API BOOL SetWindowTextW(HWND hwnd, LPCWSTR text);
// maxCount includes the terminator, while GetWindowTextLengthW does not count it: a text of length
// 5 needs a buffer of 6.
ZWIN_API int GetWindowTextW(HWND hwnd, LPWSTR buffer, int maxCount);
ZWIN_API int GetWindowTextLengthW(HWND hwnd);
ZWIN_API BOOL EnableWindow(HWND hwnd, BOOL enable);
ZWIN_API BOOL IsWindowEnabled(HWND hwnd);
ZWIN_API BOOL ShowWindow(HWND hwnd, int cmdShow);
ZWIN_API BOOL IsWindowVisible(HWND hwnd);
ZWIN_API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
ZWIN_API BOOL GetWindowRect(HWND hwnd, LPRECT rect);
ZWIN_API BOOL GetClientRect(HWND hwnd, LPRECT rect);
ZWIN_API BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase);

// initParam reaches the dialog procedure as the LPARAM of WM_INITDIALOG, the usual way to hand it
// the object it works for. Earlier messages may come before that pointer is stored.
ZWIN_API HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR templateName, HWND parent,
                                 DLGPROC dialogProc, LPARAM initParam);
ZWIN_API LRESULT DefDlgProcW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Converts the rectangle in place from dialog units to pixels; calling it twice on the same
// rectangle scales it twice.
ZWIN_API BOOL MapDialogRect(HWND dialog, LPRECT rect);
ZWIN_API HWND GetDlgItem(HWND dialog, int id);
ZWIN_API int GetDlgCtrlID(HWND hwnd);
ZWIN_API LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
ZWIN_API BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
ZWIN_API UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int maxCount);
ZWIN_API BOOL CheckDlgButton(HWND dialog, int id, UINT check);
ZWIN_API UINT IsDlgButtonChecked(HWND dialog, int id);

ZWIN_API int LoadStringW(HINSTANCE instance, UINT id, LPWSTR buffer, int maxCount);
ZWIN_API HBITMAP LoadBitmapW(HINSTANCE instance, LPCWSTR name);
// size is the room at buffer in bytes; pass sizeof(BITMAP) for a bitmap handle.
ZWIN_API int GetObjectW(HGDIOBJ object, int size, LPVOID buffer);
ZWIN_API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
}

// These macros replace the bare word wherever it appears after this header, including class
// members. A method called GetMessage is renamed too, so its declaration and all its callers must
// see the same macros.
#define SendMessage SendMessageW
#define PostMessage PostMessageW
#define GetMessage GetMessageW
#define PeekMessage PeekMessageW
#define DispatchMessage DispatchMessageW
#define DefWindowProc DefWindowProcW
#define CreateWindowEx CreateWindowExW
#define CreateDialogParam CreateDialogParamW
#define SetWindowText SetWindowTextW
#define GetWindowText GetWindowTextW
#define GetWindowLongPtr GetWindowLongPtrW
#define SetWindowLongPtr SetWindowLongPtrW
#define SendDlgItemMessage SendDlgItemMessageW
#define SetDlgItemText SetDlgItemTextW
#define GetDlgItemText GetDlgItemTextW
#define LoadString LoadStringW
#define MessageBox MessageBoxW
