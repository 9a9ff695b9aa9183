// Checks for the programs that run the DLLs under Wine: each failed check prints its place
// and a message, and the program's exit status counts the failures, so one run reports
// everything that is wrong rather than the first thing.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

#include <windows.h>

inline int g_checkFailures = 0;

inline bool CheckAt(bool ok, const char* file, int line, const char* format, ...) {
    if (ok) return true;
    ++g_checkFailures;
    std::fprintf(stderr, "%s:%d: FAILED: ", file, line);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    return false;
}

// CHECK(condition, printf-style message...): true when it held.
#define CHECK(cond, ...) CheckAt(static_cast<bool>(cond), __FILE__, __LINE__, __VA_ARGS__)
// CHECK_HR(call): true when the call succeeded; the message names the call and its result.
#define CHECK_HR(call)                                                                   \
    [&] {                                                                                \
        HRESULT hr_ = (call);                                                            \
        return CheckAt(SUCCEEDED(hr_), __FILE__, __LINE__, "%s returned 0x%08lx", #call, \
                       static_cast<unsigned long>(hr_));                                 \
    }()

inline int CheckSummary(const char* program) {
    if (g_checkFailures)
        std::printf("%s: %d check(s) failed\n", program, g_checkFailures);
    else
        std::printf("%s: all checks passed\n", program);
    return g_checkFailures ? 1 : 0;
}

inline std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 128 ? static_cast<char>(*text) : '?');
    return out;
}

inline std::string GuidText(const GUID& g) {
    wchar_t text[40];
    StringFromGUID2(g, text, 40);
    return Narrow(text);
}

// Releases a COM reference when it goes out of scope.
template <class T>
struct ComPtr {
    T* p = nullptr;
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() { Reset(); }
    void Reset() {
        if (p) p->Release();
        p = nullptr;
    }
    T** Out() {
        Reset();
        return &p;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};
