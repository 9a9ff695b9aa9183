// Basic Win32 and COM scalar types, result codes and message constants.
// On Windows these come from the system headers; this file stands in for them on Linux.
#pragma once

#include <cstddef>
#include <cstdint>

// Gives the platform and filter headers one vocabulary of scalar types, handles,
// method-declaration macros, result codes and message numbers. Integer types have fixed widths, so
// a LONG stays 32 bits even where the compiler's own long is 64. Result codes pass through
// MakeHResult, which puts the failure bit in the sign, and SUCCEEDED and FAILED then test that
// sign. The word macros at the end pack and unpack the 16-bit halves carried in message
// parameters.
typedef int32_t HRESULT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint16_t WORD;
typedef uint8_t BYTE;
// An int, not a bool: any nonzero value counts as true, so test against zero rather than comparing
// with TRUE.
typedef int BOOL;
typedef unsigned int UINT;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
// Counts units of 100 nanoseconds, so one second is 10,000,000.
typedef LONGLONG REFERENCE_TIME;
typedef char16_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* PVOID;
typedef BYTE* PBYTE;
// Message parameters and results are pointer-sized, so a pointer cast to one survives on 64-bit
// targets.
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef intptr_t INT_PTR;

// Declared but never defined here: the distinct struct types make the compiler reject a window
// handle passed where a module handle is expected.
struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef MAX_PATH
#define MAX_PATH 260
#endif

// Wide string literals in WCHAR.
#define WSTR(s) u##s

// 32-bit Windows calls methods and window procedures by its own conventions; Linux has one.
#define STDMETHODCALLTYPE
#define CALLBACK
// With PURE, STDMETHOD(IsDirty)() PURE becomes virtual HRESULT IsDirty() = 0. Declaration order in
// an interface fixes its vtable slots.
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0

// Server entry points stay visible even in modules compiled with hidden visibility.
#define STDAPI extern "C" __attribute__((visibility("default"))) HRESULT STDMETHODCALLTYPE

#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

// Tests the sign only, so S_FALSE (1) also succeeds; callers that care about the difference must
// compare with S_OK.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)

// Turns the usual unsigned spelling into the signed type: 0x80004005 becomes -2147467259, which
// FAILED sees as negative.
constexpr HRESULT MakeHResult(uint32_t v) { return static_cast<HRESULT>(v); }

#define S_OK MakeHResult(0x00000000u)
#define S_FALSE MakeHResult(0x00000001u)
#define E_NOTIMPL MakeHResult(0x80004001u)
#define E_NOINTERFACE MakeHResult(0x80004002u)
#define E_POINTER MakeHResult(0x80004003u)
#define E_ABORT MakeHResult(0x80004004u)
#define E_FAIL MakeHResult(0x80004005u)
#define E_UNEXPECTED MakeHResult(0x8000FFFFu)
#define E_ACCESSDENIED MakeHResult(0x80070005u)
#define E_HANDLE MakeHResult(0x80070006u)
#define E_OUTOFMEMORY MakeHResult(0x8007000Eu)
#define E_INVALIDARG MakeHResult(0x80070057u)
#define CLASS_E_NOAGGREGATION MakeHResult(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE MakeHResult(0x80040111u)
#define STG_E_READFAULT MakeHResult(0x8003001Eu)
#define STG_E_WRITEFAULT MakeHResult(0x8003001Du)
#define STG_E_MEDIUMFULL MakeHResult(0x80030070u)
#define STG_E_INVALIDFUNCTION MakeHResult(0x80030001u)
#define STG_E_FILENOTFOUND MakeHResult(0x80030002u)

#define FACILITY_WIN32 7
// Zero and values already negative pass through unchanged; a positive code keeps its low 16 bits
// under facility 7. ERROR_ACCESS_DENIED (5) gives 0x80070005, the same as E_ACCESSDENIED. The
// argument is evaluated twice, so pass a plain value.
#define HRESULT_FROM_WIN32(x)      \
    (static_cast<HRESULT>(x) <= 0  \
         ? static_cast<HRESULT>(x) \
         : static_cast<HRESULT>(((x)&0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000u))
#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_PATH_NOT_FOUND 3L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_PARAMETER 87L

// Media-graph result codes (facility ITF, 0x8004xxxx / 0x0004xxxx).
#define VFW_S_NO_MORE_ITEMS MakeHResult(0x00040103u)
#define VFW_E_INVALIDMEDIATYPE MakeHResult(0x80040200u)
#define VFW_E_INVALIDSUBTYPE MakeHResult(0x80040201u)
#define VFW_E_NEED_OWNER MakeHResult(0x80040202u)
#define VFW_E_ENUM_OUT_OF_SYNC MakeHResult(0x80040203u)
#define VFW_E_ALREADY_CONNECTED MakeHResult(0x80040204u)
#define VFW_E_FILTER_ACTIVE MakeHResult(0x80040205u)
#define VFW_E_NO_TYPES MakeHResult(0x80040206u)
#define VFW_E_NO_ACCEPTABLE_TYPES MakeHResult(0x80040207u)
#define VFW_E_INVALID_DIRECTION MakeHResult(0x80040208u)
#define VFW_E_NOT_CONNECTED MakeHResult(0x80040209u)
#define VFW_E_NO_ALLOCATOR MakeHResult(0x8004020Au)
#define VFW_E_RUNTIME_ERROR MakeHResult(0x8004020Bu)
#define VFW_E_BUFFER_NOTSET MakeHResult(0x8004020Cu)
#define VFW_E_BUFFER_OVERFLOW MakeHResult(0x8004020Du)
#define VFW_E_BADALIGN MakeHResult(0x8004020Eu)
#define VFW_E_ALREADY_COMMITTED MakeHResult(0x8004020Fu)
#define VFW_E_BUFFERS_OUTSTANDING MakeHResult(0x80040210u)
#define VFW_E_NOT_COMMITTED MakeHResult(0x80040211u)
#define VFW_E_SIZENOTSET MakeHResult(0x80040212u)
#define VFW_E_NOT_STOPPED MakeHResult(0x80040224u)
#define VFW_E_WRONG_STATE MakeHResult(0x80040227u)
#define VFW_E_TYPE_NOT_ACCEPTED MakeHResult(0x8004022Au)
#define VFW_E_INVALID_FILE_FORMAT MakeHResult(0x8004022Fu)
#define VFW_E_NOT_FOUND MakeHResult(0x80040216u)

// Window messages and notification codes used by the page and the filter.
#define WM_DESTROY 0x0002
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
// Start of the range private to a window class; the trackbar messages are offsets from it,
// TBM_SETPOS being 0x0405.
#define WM_USER 0x0400

// The result is unsigned: a low half holding -1 reads as 65535 until cast to a signed 16-bit type.
#define LOWORD(l) static_cast<WORD>(static_cast<uintptr_t>(l) & 0xffff)
#define HIWORD(l) static_cast<WORD>((static_cast<uintptr_t>(l) >> 16) & 0xffff)
// The first argument is the low half: MAKELONG(1, 2) is 0x00020001. Widening to uint32_t before
// the shift keeps a high half of 0x8000 or more from overflowing a signed int.
#define MAKELONG(a, b)                                                \
    static_cast<LONG>((static_cast<uint32_t>(static_cast<WORD>(a))) | \
                      (static_cast<uint32_t>(static_cast<WORD>(b)) << 16))
// The DWORD step stops sign extension: a high half of 0x8000 gives 0x80000000, not
// 0xFFFFFFFF80000000, in a 64-bit WPARAM.
#define MAKEWPARAM(l, h) static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h)))
