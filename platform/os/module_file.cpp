// Module file names: the path a shared object was loaded by, as GetModuleFileName gives it.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "objbase.h"
#include "zwin_internal.h"

namespace {

// Finds the mapping whose half-open range [start, end) contains the address and takes its file
// name. Anonymous mappings and names such as [heap] are skipped because they do not begin with a
// slash.
bool MappedPath(uintptr_t addr, std::string* path) {
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return false;
    char line[PATH_MAX + 256];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, maps)) {
        unsigned long long start, end;
        int pathAt = 0;
        // The suppressed fields do not count, so a full match returns 2. %n does not count either;
        // pathAt stays 0 when the line ended too early.
        if (std::sscanf(line, "%llx-%llx %*s %*s %*s %*s %n", &start, &end, &pathAt) < 2 || !pathAt)
            continue;
        if (addr < start || addr >= end || line[pathAt] != '/') continue;
        std::string p = line + pathAt;
        while (!p.empty() && (p.back() == '\n' || p.back() == ' ')) p.pop_back();
        *path = std::move(p);
        found = true;
    }
    std::fclose(maps);
    return found;
}

// The module's path as the loader recorded it, so that a module reached through a link
// or a copy reports the name it was loaded by.
bool ModulePath(HMODULE h, std::string* path) {
    if (!h) {
        char buf[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
        // readlink adds no terminator and cuts silently, so a completely filled buffer is treated
        // as a failure.
        if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return false;
        path->assign(buf, static_cast<size_t>(n));
        return true;
    }
    // The handle must equal the module's base address; an address merely inside a module is
    // refused.
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(reinterpret_cast<void*>(h), &info, reinterpret_cast<void**>(&map),
                 RTLD_DL_LINKMAP) ||
        info.dli_fbase != reinterpret_cast<void*>(h) || !map)
        return false;
    // The loader records an empty name for the main program.
    if (!map->l_name || map->l_name[0] == '\0') return ModulePath(nullptr, path);
    std::string name = map->l_name;
    // A module loaded by a relative name: the loader did not keep the directory it was
    // relative to, so take the mapped file's absolute path from the process's map.
    if (name.front() != '/' && !MappedPath(reinterpret_cast<uintptr_t>(h), &name)) return false;
    *path = std::move(name);
    return true;
}

// nSize counts characters including the terminator. For "abc", a size of 4 returns 3 with the last
// error cleared, while 3 stores "ab", returns 3 and sets ERROR_INSUFFICIENT_BUFFER, so only the
// last error tells the two apart. With size 0 the buffer is not touched and may be null.
template <class Ch, class Str>
DWORD CopyTruncated(const Str& s, Ch* out, DWORD nSize) {
    if (nSize == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (s.size() + 1 > nSize) {
        std::memcpy(out, s.data(), (nSize - 1) * sizeof(Ch));
        out[nSize - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    std::memcpy(out, s.data(), s.size() * sizeof(Ch));
    out[s.size()] = 0;
    SetLastError(0);
    return static_cast<DWORD>(s.size());
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize) {
    std::string path;
    if (!lpFilename && nSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!ModulePath(hModule, &path)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyTruncated(path, lpFilename, nSize);
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
    std::string path;
    if (!lpFilename && nSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!ModulePath(hModule, &path)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyTruncated(zwin::Utf8ToUtf16(path), lpFilename, nSize);
}
