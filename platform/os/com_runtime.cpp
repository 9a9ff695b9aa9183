// The COM runtime of the Linux stand-in: initialisation, class creation from the
// registered modules, GUID strings and the thread's last error.
#include <cstdio>
#include <new>

#include "filtermapper.h"
#include "objbase.h"
#include "objidl.h"
#include "zwin_internal.h"

// Identifiers of the system's interfaces and classes, defined once per process.
const IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
const IID IID_IStream = {
    0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const CLSID CLSID_FilterMapper2 = {
    0xCDA42200, 0xBD88, 0x11D0, {0xBD, 0x4E, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
const IID IID_IFilterMapper2 = {
    0xB79BB0B0, 0x33C1, 0x11D1, {0xAB, 0xE1, 0x00, 0xA0, 0xC9, 0x05, 0xF3, 0x75}};
const CLSID CLSID_LegacyAmFilterCategory = {
    0x083863F1, 0x70DE, 0x11D0, {0xBD, 0x40, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};

namespace zwin {
HRESULT CreateFilterMapper(REFIID riid, void** ppv);  // filter_mapper.cpp

// Decodes one UTF-8 sequence per round. Malformed input does not fail the call: each bad spot
// becomes U+FFFD in the result. The output has at most as many units as the input has bytes, so
// the reservation is large enough.
std::u16string Utf8ToUtf16(const std::string& s) {
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t len;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c >> 5) == 0x6) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c >> 4) == 0xE) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c >> 3) == 0x1E) {
            cp = c & 0x07;
            len = 4;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // A sequence cut off by the end of the string yields one replacement character and ends
        // the conversion, so the continuation loop below cannot read past the end.
        if (i + len > s.size()) {
            out.push_back(0xFFFD);
            break;
        }
        bool ok = true;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 0x2) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Only the lead byte is skipped, so the byte that broke the sequence is read again as a
        // start: C3 41 gives U+FFFD followed by 'A'.
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        i += len;
        // Code points above the 16-bit range become a surrogate pair: 1F600 less 10000 is F600
        // (hex), which gives D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

std::u16string GuidToString16(REFGUID g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    // The text is 38 characters: 32 hex digits, four hyphens and two braces. The terminator that
    // snprintf wrote is left out.
    return std::u16string(text, text + 38);
}
}  // namespace zwin

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD dwErrCode) { t_lastError = dwErrCode; }

// Initialisation keeps no state, so class creation below works whether or not these were called.
HRESULT CoInitialize(LPVOID) { return S_OK; }
HRESULT CoInitializeEx(LPVOID, DWORD) { return S_OK; }
void CoUninitialize() {}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD, REFIID riid, LPVOID* ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // One class can be created here. The result pointer is already null on both refusals below.
    if (rclsid != CLSID_FilterMapper2) return REGDB_E_CLASSNOTREG;
    if (pUnkOuter) return CLASS_E_NOAGGREGATION;
    return zwin::CreateFilterMapper(riid, ppv);
}

int StringFromGUID2(REFGUID rguid, WCHAR* lpsz, int cchMax) {
    std::u16string s = zwin::GuidToString16(rguid);
    // Room for the terminator is required: the 38-character text needs a cchMax of at least 39,
    // and 39 is returned. Zero means nothing was written.
    if (!lpsz || cchMax < static_cast<int>(s.size()) + 1) return 0;
    s.copy(lpsz, s.size());
    lpsz[s.size()] = 0;
    return static_cast<int>(s.size()) + 1;
}
