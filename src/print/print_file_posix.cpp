// The noise print store's file operations on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "print/print_file.h"

namespace {

// Closes the descriptor on every way out.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }
    // Closes now and reports the result, which for a written file can be a write error.
    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }

private:
    int m_fd;
};

bool WriteAll(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t put = ::write(fd, data, len);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += put;
        len -= static_cast<size_t>(put);
    }
    return true;
}

// Temporary names are unique per process and call, so two instances saving at once
// never write into the same temporary file.
int CreateTemporary(const std::string& directory, const char* name, std::string& temporary) {
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = directory + name + "." + std::to_string(::getpid()) + "." +
                    std::to_string(counter.fetch_add(1)) + ".tmp";
        int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

}  // namespace

bool ReadPrintFile(const std::string& path, std::size_t maxBytes, std::string& content) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    Descriptor file(fd);
    // Only a regular file can hold a print; the open does not wait on a pipe.
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) return false;

    // The size is checked again while reading, since the file may grow meanwhile.
    content.clear();
    content.reserve(static_cast<size_t>(info.st_size));
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (static_cast<size_t>(got) > maxBytes - content.size()) return false;
        content.append(buffer, static_cast<size_t>(got));
    }
}

bool ReplacePrintFile(const std::string& directory, const char* name, std::string_view content) {
    std::string temporary;
    Descriptor file(CreateTemporary(directory, name, temporary));
    if (file.Get() < 0) return false;
    bool ok = WriteAll(file.Get(), content.data(), content.size());
    ok = ok && ::fsync(file.Get()) == 0;
    ok = file.Close() && ok;
    ok = ok && std::rename(temporary.c_str(), (directory + name).c_str()) == 0;
    if (!ok) ::unlink(temporary.c_str());
    return ok;
}
