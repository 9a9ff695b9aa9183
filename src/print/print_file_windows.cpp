// The noise print store's file operations on Windows (wide-character paths, MoveFileEx).
#include <windows.h>

#include <atomic>
#include <climits>
#include <cstdint>

#include "base/user_place.h"
#include "print/print_file.h"

namespace {

// Closes the handle on every way out.
class Handle {
public:
    explicit Handle(HANDLE handle) : m_handle(handle) {}
    ~Handle() {
        if (m_handle != INVALID_HANDLE_VALUE) CloseHandle(m_handle);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE Get() const { return m_handle; }
    bool Valid() const { return m_handle != INVALID_HANDLE_VALUE; }
    // Closes now and reports the result, which for a written file can be a write error.
    bool Close() {
        const HANDLE handle = m_handle;
        m_handle = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != FALSE;
    }

private:
    HANDLE m_handle;
};

bool WriteAll(HANDLE file, const char* data, size_t len) {
    while (len > 0) {
        const DWORD piece = len > (1u << 20) ? (1u << 20) : static_cast<DWORD>(len);
        DWORD put = 0;
        if (!WriteFile(file, data, piece, &put, nullptr) || put == 0) return false;
        data += put;
        len -= put;
    }
    return true;
}

// Temporary names are unique per process and call, so two instances saving at once
// never write into the same temporary file.
HANDLE CreateTemporary(const std::string& directory, const char* name, std::wstring& temporary) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = WidenPath(directory + name + "." + std::to_string(GetCurrentProcessId()) + "." +
                              std::to_string(counter.fetch_add(1)) + ".tmp");
        if (temporary.empty()) return INVALID_HANDLE_VALUE;
        HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    return INVALID_HANDLE_VALUE;
}

}  // namespace

bool ReadPrintFile(const std::string& path, std::size_t maxBytes, std::string& content) {
    const std::wstring wide = WidenPath(path);
    if (wide.empty()) return false;
    // Shared for writing and deletion, so another instance can still replace the file
    // while this one reads it. A directory does not open without backup semantics.
    Handle file(CreateFileW(wide.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) return false;
    // Only a regular disk file can hold a print: not a device, a pipe or a directory.
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file.Get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.Get(), &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > maxBytes) return false;

    // The size is checked again while reading, since the file may grow meanwhile.
    content.clear();
    content.reserve(static_cast<size_t>(size));
    char buffer[4096];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file.Get(), buffer, sizeof buffer, &got, nullptr)) return false;
        if (got == 0) return true;
        if (got > maxBytes - content.size()) return false;
        content.append(buffer, got);
    }
}

bool ReplacePrintFile(const std::string& directory, const char* name, std::string_view content) {
    const std::wstring path = WidenPath(directory + name);
    if (path.empty()) return false;
    std::wstring temporary;
    Handle file(CreateTemporary(directory, name, temporary));
    if (!file.Valid()) return false;
    bool ok = WriteAll(file.Get(), content.data(), content.size());
    ok = ok && FlushFileBuffers(file.Get());
    ok = file.Close() && ok;
    // Unlike a rename, this replaces an existing file; a directory in the way refuses it.
    ok = ok && MoveFileExW(temporary.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) DeleteFileW(temporary.c_str());
    return ok;
}
