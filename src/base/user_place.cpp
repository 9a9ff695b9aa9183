// Finding and making the user's own data folder on each operating system.
#include "base/user_place.h"

#ifdef _WIN32
#include <windows.h>

#include <climits>
#include <cwchar>
#else
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace {

#ifdef _WIN32
inline constexpr char Separator = '\\';

// Converts in two passes: the first call has no buffer and only returns the byte count, the second
// fills a string of that size. The explicit length leaves the terminator out, so the result holds
// no trailing NUL. Empty input and failures both come back as an empty string.
std::string Narrow(const wchar_t* text) {
    const size_t length = std::wcslen(text);
    if (length == 0 || length > INT_MAX) return std::string();
    const int wide = static_cast<int>(length);
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string();
    std::string result(static_cast<size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text, wide, result.data(), bytes, nullptr, nullptr) !=
        bytes)
        return std::string();
    return result;
}

std::string Base() {
    wchar_t value[MAX_PATH * 2];
    const DWORD got = GetEnvironmentVariableW(L"LOCALAPPDATA", value, MAX_PATH * 2);
    // The call returns 0 on failure and the size it needs when the buffer is too small. With
    // MAX_PATH at 260, a result of 520 or more means the buffer does not hold the value.
    if (got == 0 || got >= MAX_PATH * 2) return std::string();
    return Narrow(value);
}

bool MakeOne(const std::string& path) {
    const std::wstring wide = WidenPath(path);
    if (wide.empty()) return false;
    if (CreateDirectoryW(wide.c_str(), nullptr)) return true;
    // Creation also fails when the name is already taken, so the attributes decide: an existing
    // folder counts as success, a plain file does not.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
#else
inline constexpr char Separator = '/';

std::string Base() {
    // An unset, empty or relative value falls through to HOME, which must be absolute too.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/share";
    return std::string();
}

bool MakeOne(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) return true;
    // EEXIST is also reported for a plain file. stat follows links, so a link to a directory is
    // accepted.
    if (errno != EEXIST) return false;
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
#endif

bool IsSeparator(char c) {
#ifdef _WIN32
    return c == '\\' || c == '/';
#else
    return c == '/';
#endif
}

}  // namespace

std::string UserDataDirectory() {
    std::string base = Base();
    if (base.empty()) return base;
    while (base.size() > 1 && IsSeparator(base.back())) base.pop_back();
    // With the trailing separators trimmed, a base of "/data//" gives "/data/zirido/".
    return base + Separator + UserPlaceFolderName + Separator;
}

bool MakeUserDataDirectory(const std::string& directory) {
    if (directory.empty()) return false;
    // Each prefix that ends before a separator, from the root down; those that exist stay.
    for (size_t i = 1; i < directory.size(); ++i) {
        // Starting at index 1 keeps the root itself from being tried, and a run of separators
        // yields one prefix: "/a//b" gives "/a" once.
        if (!IsSeparator(directory[i]) || IsSeparator(directory[i - 1])) continue;
        const std::string prefix = directory.substr(0, i);
#ifdef _WIN32
        if (prefix.size() == 2 && prefix[1] == ':') continue;  // a drive, "C:"
#endif
        if (!MakeOne(prefix)) return false;
    }
    // After a trailing separator the loop has already made this folder, and MakeOne accepts it as
    // existing; without one, this call makes the last component.
    return MakeOne(directory);
}

#ifdef _WIN32
std::wstring WidenPath(const std::string& path) {
    if (path.empty() || path.size() > INT_MAX || path.find('\0') != std::string::npos)
        return std::wstring();
    const int length = static_cast<int>(path.size());
    // Strict decoding makes malformed UTF-8 fail here instead of turning into replacement
    // characters.
    const int wide =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, nullptr, 0);
    if (wide <= 0) return std::wstring();
    std::wstring result(static_cast<size_t>(wide), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), length, result.data(),
                            wide) != wide)
        return std::wstring();
    return result;
}
#endif
