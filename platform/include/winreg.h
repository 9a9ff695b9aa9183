// The registry: predefined root keys and the Win32 calls that registration uses.
// Results are Win32 error codes (ERROR_SUCCESS on success).
#pragma once

#include <string>
#include <vector>

#include "objbase.h"

#ifndef ZR_FILETIME_DEFINED
#define ZR_FILETIME_DEFINED
// objidl.h holds the same definition under the same guard, so whichever header comes first
// supplies it. Keep the two identical.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
#endif

// Declared but not defined here, which makes HKEY a pointer type of its own: passing an HWND for
// it fails to compile.
struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;
typedef DWORD* LPDWORD;
typedef BYTE* LPBYTE;

// The roots are reserved numbers in pointer form and must not be dereferenced. Going through
// uintptr_t widens the unsigned value, leaving the upper half zero on 64-bit builds.
#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))

#define REG_NONE 0
#define REG_SZ 1
#define REG_EXPAND_SZ 2
#define REG_BINARY 3
#define REG_DWORD 4
#define REG_MULTI_SZ 7

#define REG_OPTION_NON_VOLATILE 0x00000000L
#define REG_OPTION_VOLATILE 0x00000001L
#define REG_CREATED_NEW_KEY 0x00000001L
#define REG_OPENED_EXISTING_KEY 0x00000002L

#define KEY_QUERY_VALUE 0x0001
#define KEY_SET_VALUE 0x0002
#define KEY_CREATE_SUB_KEY 0x0004
#define KEY_ENUMERATE_SUB_KEYS 0x0008
// Combined masks: 0x20019 includes KEY_QUERY_VALUE (0x1) and KEY_ENUMERATE_SUB_KEYS (0x8), and
// 0x20006 includes KEY_SET_VALUE (0x2) and KEY_CREATE_SUB_KEY (0x4).
#define KEY_READ 0x20019
#define KEY_WRITE 0x20006
#define KEY_ALL_ACCESS 0xF003F

#ifndef ERROR_FILE_NOT_FOUND
// wintypes.h, reached through objbase.h, already defines this one, so the guard skips it here.
#define ERROR_FILE_NOT_FOUND 2L
#endif
#ifndef ERROR_ACCESS_DENIED
#define ERROR_ACCESS_DENIED 5L
#endif
#ifndef ERROR_INVALID_PARAMETER
#define ERROR_INVALID_PARAMETER 87L
#endif
#ifndef ERROR_BAD_PATHNAME
#define ERROR_BAD_PATHNAME 161L
#endif
#ifndef ERROR_MORE_DATA
#define ERROR_MORE_DATA 234L
#endif
#ifndef ERROR_NO_MORE_ITEMS
#define ERROR_NO_MORE_ITEMS 259L
#endif
#ifndef ERROR_KEY_DELETED
#define ERROR_KEY_DELETED 1018L
#endif

extern "C" {
// Failures are positive numbers, so SUCCEEDED would accept them. Compare with ERROR_SUCCESS, or
// convert with HRESULT_FROM_WIN32 first.
ZWIN_API LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass,
                              DWORD dwOptions, REGSAM samDesired, void* lpSecurityAttributes,
                              PHKEY phkResult, LPDWORD lpdwDisposition);
ZWIN_API LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                            PHKEY phkResult);
// cbData counts bytes, and for strings includes the terminator: "abc" in WCHAR is 4 * 2 = 8.
ZWIN_API LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType,
                             const BYTE* lpData, DWORD cbData);
ZWIN_API LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                               LPBYTE lpData, LPDWORD lpcbData);
ZWIN_API LONG RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED otherwise).
ZWIN_API LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);
// lpcchName counts characters and is overwritten with the length of the name, so reset it to the
// buffer size before each call. Deleting subkeys while counting dwIndex upwards skips some, since
// the rest move down.
ZWIN_API LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName,
                            LPDWORD lpReserved, LPWSTR lpClass, LPDWORD lpcchClass,
                            FILETIME* lpftLastWriteTime);
ZWIN_API LONG RegCloseKey(HKEY hKey);
}

// For tests and tools: the paths of every key below a root, "A\B\C" form, depth first.
ZWIN_API std::vector<std::u16string> RegistryKeyPaths(HKEY root);
