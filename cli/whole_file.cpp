/*
 * Writes a string to a file through a temporary one that replaces the destination only after every
 * byte is written and the descriptor closed, and reads a file into a string, 64 KiB at a time.
 */
#include "whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli_error.h"
#include "temporary_file.h"

void WriteFileAtomically(const std::string& path, const std::string& bytes) {
    TemporaryFile temp(path);
    // From here on this function closes the descriptor; `temp` only removes or renames the file.
    int fd = temp.Release();
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // close may change errno, so the write's error is kept first.
            int err = errno;
            close(fd);
            ProcessingError("cannot write '" + path + "': " + std::strerror(err));
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0) ProcessingError("cannot write '" + path + "': " + std::strerror(errno));
    temp.Commit();
}

std::string ReadWholeFile(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) ProcessingError("cannot read '" + path + "': " + std::strerror(errno));
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            ProcessingError("cannot read '" + path + "': " + std::strerror(err));
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return bytes;
}
