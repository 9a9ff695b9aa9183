// Internal state of the window-system stand-in, shared by the window manager, the
// controls and the dialog manager.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "winuser.h"
#include "zwin.h"

namespace zwin {

struct Window {
    HWND handle = nullptr;
    std::u16string className;  // as registered
    WNDPROC proc = nullptr;
    std::u16string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    HWND parent = nullptr;
    std::vector<HWND> children;  // in creation order, which is the tab order
    RECT rect{};                 // in the parent's coordinates
    std::thread::id thread;
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    bool destroying = false;

    // Dialogs.
    DLGPROC dialogProc = nullptr;
    LONG_PTR dialogResult = 0;
    LONG_PTR dialogUser = 0;

    // Buttons.
    int check = BST_UNCHECKED;
    // Combo boxes.
    std::vector<std::u16string> items;
    int selection = CB_ERR;
    // Trackbars.
    ZWIN_TRACKBAR trackbar{0, 100, 0, 1, 20, 1};
    // Pictures.
    HBITMAP image = nullptr;
};

// Guards every Window; never held while a window procedure runs.
std::recursive_mutex& Lock();
std::shared_ptr<Window> Find(HWND hwnd);

// Window procedures of the predefined classes.
LRESULT ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT TrackbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT DialogProc(HWND, UINT, WPARAM, LPARAM);

HWND CreateWindowInternal(DWORD exStyle, std::u16string_view className, std::u16string_view text,
                          DWORD style, RECT rect, HWND parent, int id, HINSTANCE instance,
                          LPARAM createParam);

// Sends WM_COMMAND with `code` from control `hwnd` to its parent.
void NotifyParent(HWND hwnd, WORD code);

}  // namespace zwin
