// Services of the Linux window-system stand-in that have no Win32 counterpart: the
// resource section a module carries, inspection of state that real controls keep to
// themselves, a recorder of message boxes, and a simulated user for tests and hosts.
#pragma once

#include "winuser.h"

// A module's resources: the resource script as written, the symbols its preprocessor
// lines test, and the files the script names (bitmaps). The module registers it under
// its instance handle when it loads.
struct ZWIN_RESOURCE_FILE {
    const char* name;
    const unsigned char* data;
    size_t size;
};
struct ZWIN_RESOURCES {
    uint32_t magic;  // ZWIN_RESOURCES_MAGIC
    const char* script;
    size_t scriptLength;
    const char* const* defines;  // null-terminated list of defined symbols
    const ZWIN_RESOURCE_FILE* files;
    size_t fileCount;
};
#define ZWIN_RESOURCES_MAGIC 0x5A525352u

// What a trackbar holds; the real control has no message for its tick frequency.
struct ZWIN_TRACKBAR {
    int rangeMin, rangeMax, pos, ticFrequency, pageSize, lineSize;
};

extern "C" {
// Makes a module's resources reachable through its instance handle; null withdraws them.
// The generated resource source of each module calls it when the module loads.
ZWIN_API void ZwinRegisterResources(HINSTANCE instance, const ZWIN_RESOURCES* resources);

// Why the module's script could not be read (empty when it could); false for a handle
// that is no resource record.
ZWIN_API BOOL ZwinResourceError(HINSTANCE instance, char* buffer, int size);
// A value of the version block, such as "StringFileInfo\\040904b0\\FileVersion".
ZWIN_API int ZwinQueryVersionString(HINSTANCE instance, const char* path, LPWSTR buffer,
                                    int maxCount);
// The numbers of a fixed version statement (FILEVERSION, FILETYPE, ...); returns how many.
ZWIN_API int ZwinQueryVersionNumbers(HINSTANCE instance, const char* statement, DWORD* values,
                                     int maxCount);

ZWIN_API BOOL ZwinGetTrackbar(HWND trackbar, ZWIN_TRACKBAR* info);

// Message boxes shown so far in this process, oldest first.
ZWIN_API int ZwinMessageBoxCount();
ZWIN_API BOOL ZwinGetMessageBox(int index, HWND* owner, LPWSTR text, int textSize, LPWSTR caption,
                                int captionSize, UINT* type);
ZWIN_API void ZwinClearMessageBoxes();

// A user acting on a control: each fails (FALSE) when the control, or a window that holds
// it, is disabled or hidden, as a greyed control cannot be operated.
// Picks entry `index` of a combo box; the parent receives CBN_SELCHANGE.
ZWIN_API BOOL ZwinUserSelect(HWND combo, int index);
// Drags a trackbar's thumb to `pos` (clamped to its range); the parent receives
// WM_HSCROLL or WM_VSCROLL with TB_THUMBTRACK, TB_THUMBPOSITION and TB_ENDTRACK.
ZWIN_API BOOL ZwinUserMoveTrackbar(HWND trackbar, int pos);
// Clicks a button; a check box toggles, and the parent receives BN_CLICKED.
ZWIN_API BOOL ZwinUserClick(HWND button);
}
