// The file of measured FFT plans in the user's folder: read once, replaced whole.
#include "signal/plan_store.h"

#ifdef ZR_MODULE_PLAN_STORE
#include <fftw3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/user_place.h"

#ifdef _WIN32
#include <windows.h>

#include <climits>
#else
#include <unistd.h>
#endif

namespace {

// One file per FFTW build: plans name the codelets of the library that made them.
#if defined(__x86_64__) || defined(_M_X64)
constexpr char PlanFileName[] = "fftwf-x64.wisdom";
#elif defined(__SSE2__)
constexpr char PlanFileName[] = "fftwf-x86-sse2.wisdom";
#else
constexpr char PlanFileName[] = "fftwf-x86-sse.wisdom";
#endif
// Far above what the five frame sizes' plans take.
constexpr long PlanFileLimit = 1L << 20;

bool g_imported = false;
std::string g_stored;  // the plans as last read or written, in canonical order

// FFTW exports plans in the order of its hash table: sorted lines compare by content.
std::string Canonical(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (const std::string& line : lines) joined += line + '\n';
    return joined;
}

#ifdef _WIN32
FILE* Open(const std::string& path, const wchar_t* mode) {
    const std::wstring wide = WidenPath(path);
    return wide.empty() ? nullptr : _wfopen(wide.c_str(), mode);
}
bool Replace(const std::string& from, const std::string& to) {
    return MoveFileExW(WidenPath(from).c_str(), WidenPath(to).c_str(), MOVEFILE_REPLACE_EXISTING) !=
           0;
}
void Remove(const std::string& path) { DeleteFileW(WidenPath(path).c_str()); }
unsigned long ProcessId() { return GetCurrentProcessId(); }
#define ZR_MODE(m) L##m
#else
FILE* Open(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }
bool Replace(const std::string& from, const std::string& to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}
void Remove(const std::string& path) { std::remove(path.c_str()); }
unsigned long ProcessId() { return static_cast<unsigned long>(getpid()); }
#define ZR_MODE(m) m
#endif

std::string PlanFile() {
    const std::string folder = UserDataDirectory();
    return folder.empty() ? folder : folder + PlanFileName;
}

std::string Exported() {
    char* text = fftwf_export_wisdom_to_string();
    if (!text) return std::string();
    std::string s(text);
    // FFTW makes this string with malloc, not with its own allocator: fftwf_free, which
    // reads the block's start before its aligned address where FFTW aligns by hand (the
    // Windows builds), would free a pointer that is none and break the heap.
    std::free(text);
    return s;
}

// Both run inside COM calls (a stream's start), which no exception may leave.
void ImportStoredPlansOnce() {
    const std::string path = PlanFile();
    if (path.empty()) return;
    FILE* f = Open(path, ZR_MODE("rb"));
    if (!f) return;
    std::string text;
    char chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0 &&
           text.size() + got <= static_cast<size_t>(PlanFileLimit))
        text.append(chunk, got);
    const bool whole = std::feof(f) && !std::ferror(f);
    std::fclose(f);
    // A damaged or foreign file is left alone: FFTW takes all of it or nothing.
    if (whole && !text.empty() && fftwf_import_wisdom_from_string(text.c_str()))
        g_stored = Canonical(Exported());
}

void StoreChangedPlans() {
    const std::string now = Exported();
    if (now.empty()) return;
    const std::string canonical = Canonical(now);
    if (canonical == g_stored) return;
    const std::string folder = UserDataDirectory();
    if (folder.empty() || !MakeUserDataDirectory(folder)) return;
    const std::string path = folder + PlanFileName;
    // Written beside and moved over, so that another process reads a whole file or none.
    const std::string temporary = path + "." + std::to_string(ProcessId());
    FILE* f = Open(temporary, ZR_MODE("wb"));
    if (!f) return;
    bool ok = std::fwrite(now.data(), 1, now.size(), f) == now.size();
    ok = std::fclose(f) == 0 && ok;
    if (ok && Replace(temporary, path))
        g_stored = canonical;
    else
        Remove(temporary);
}

}  // namespace

void ImportStoredPlans() {
    if (g_imported) return;
    g_imported = true;
    try {
        ImportStoredPlansOnce();
    } catch (...) {
        // Out of memory: the plans are measured as if nothing were stored.
    }
}

void StorePlans() {
    try {
        StoreChangedPlans();
    } catch (...) {
        // Out of memory: the plans are measured again in the next process.
    }
}

#else

void ImportStoredPlans() {}
void StorePlans() {}

#endif
